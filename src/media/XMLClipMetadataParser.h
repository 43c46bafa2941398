#pragma once

#include "media/XmlEvents.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brimvale {

// Reads a clip's XML sidecar into flat display keys ("durationSeconds", "formatText", "audioChannels",
// "lensModel", "focalLength", "aperture", "shutter", "iso", "whiteBalance", "cameraModel") by element and
// attribute names alone; each key keeps the first value found.
class XMLClipMetadataParser final : public XmlEventHandler {
public:
    explicit XMLClipMetadataParser(std::string document);

    // Runs the parse once; false for a malformed or refused document, whose keys must not be used.
    bool parse();
    const std::map<std::string, std::string>& result() const { return result_; }

    void startElement(std::string_view name, const XmlAttributes& attributes) override;
    void characters(std::string_view text) override;
    void endElement(std::string_view name) override;

    void handleMetadataField(std::string_view name, std::string_view value);
    static std::optional<double> durationSeconds(std::string_view value,
                                                 std::optional<std::string_view> unit);
    static std::optional<int> audioChannelCount(std::string_view text);
    // Shortest text that reads back to the same number, ".0" added to whole numbers.
    static std::string secondsText(double seconds);

private:
    void setOnce(const std::string& key, std::string value);

    std::string document_;
    std::string currentElement_;
    std::string currentText_;
    std::map<std::string, std::string> result_;
};

// The keys of a sidecar document; nothing when it is malformed or refused.
std::optional<std::map<std::string, std::string>> readXMLClipMetadata(std::string document);

} // namespace brimvale
