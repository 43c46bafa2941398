#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brimvale {

using XmlAttributes = std::vector<std::pair<std::string_view, std::string_view>>;

// Receives the events of one parse, in document order. Names are taken as written (no namespace
// processing: a prefix stays part of the name).
class XmlEventHandler {
public:
    virtual ~XmlEventHandler() = default;
    virtual void startElement(std::string_view name, const XmlAttributes& attributes) = 0;
    // Character data, possibly in several pieces per text node; text inside CDATA sections is not passed.
    virtual void characters(std::string_view text) = 0;
    virtual void endElement(std::string_view name) = 0;
};

// Deeper nesting than common XML parsers accept, or more elements than any sidecar holds, is refused
// before a handler can spend time or memory on it.
inline constexpr std::size_t maximumXmlDepth = 256;
inline constexpr std::size_t maximumXmlElements = 262144;

// Parses a whole document with expat. A document type declaration is read, but no external DTD or entity
// is ever loaded, and internal entities that expand far beyond the document's size refuse it. False for a
// malformed or refused document, for a document past the bounds above and when `shouldStop` answers true,
// which is asked as the parse goes.
bool parseXmlEvents(std::string_view document, XmlEventHandler& handler,
                    const std::function<bool()>& shouldStop = {});

// Largest sidecar document read.
inline constexpr std::size_t maximumSidecarBytes = 8 * 1024 * 1024;

// The bytes of a regular file of at most maximumSidecarBytes, read without blocking on a FIFO or device.
std::optional<std::string> readSidecarDocument(const std::filesystem::path& file);

} // namespace brimvale
