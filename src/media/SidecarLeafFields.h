#pragma once

#include "media/XmlEvents.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale {

// One leaf value of a clip's XML sidecar: "ClipInfo/Video/FrameRate", or "ClipInfo/Video/@codec" for an
// attribute.
struct CanonXMLField {
    std::string path;
    std::string name;
    // Trimmed; never empty.
    std::string value;

    bool operator==(const CanonXMLField&) const = default;
};

// The report texts a sidecar offers, picked by keyword from its leaf fields.
struct SidecarClipMetadata {
    std::optional<std::string> formatText;
    std::optional<std::string> compressionText;
    std::optional<std::string> frameRateText;
    std::optional<std::string> lensText;
    std::optional<std::string> cameraText;
    std::optional<double> duration;

    bool isEmpty() const {
        return !formatText && !compressionText && !frameRateText && !lensText && !cameraText && !duration;
    }
    bool operator==(const SidecarClipMetadata&) const = default;
};

// Largest total of the paths, names and values a document may yield: each field repeats its path, so a
// small document can otherwise ask for far more memory than its own size.
inline constexpr std::size_t maximumLeafFieldBytes = 16 * 1024 * 1024;

// Collects every leaf value of one document: text is flushed into a field of the enclosing element at
// each element start and end, attributes become "<path>/@<name>" fields.
class CanonXMLCollector final : public XmlEventHandler {
public:
    void startElement(std::string_view name, const XmlAttributes& attributes) override;
    void characters(std::string_view text) override;
    void endElement(std::string_view name) override;

    const std::vector<CanonXMLField>& fields() const { return fields_; }
    // The fields outgrew maximumLeafFieldBytes: the document is refused.
    bool overflowed() const { return overflowed_; }

private:
    void flushIfNeeded();
    void addField(std::string_view path, std::string_view name, std::string_view value);
    std::string_view elementName(std::size_t index) const;

    std::vector<CanonXMLField> fields_;
    // The open elements' names joined by "/", and where each name starts in it.
    std::string path_;
    std::vector<std::size_t> nameStarts_;
    std::string textBuffer_;
    std::size_t fieldBytes_ = 0;
    bool overflowed_ = false;
};

// The leaf fields of a document; nothing when it is malformed, refused or stopped (even the fields read
// before the fault).
std::optional<std::vector<CanonXMLField>> collectXMLLeafFields(std::string_view document,
                                                               const std::function<bool()>& shouldStop = {});
std::optional<std::vector<CanonXMLField>> parseXMLLeafFields(const std::filesystem::path& file,
                                                             const std::function<bool()>& shouldStop = {});

SidecarClipMetadata sidecarMetadata(const std::vector<CanonXMLField>& fields);

// "29.97" gives "29.97 fps", "25p" "25 fps"; a text holding "fps" or no leading number is kept as it is.
std::string normalizedFrameRateText(std::string_view text);
// A positive number of seconds, scaled by a "DurationUnit" field of milliseconds or microseconds.
std::optional<double> durationSeconds(std::string_view text, const std::vector<CanonXMLField>& fields);

// The metadata of a clip's XML sidecar (mxf, mov, mp4, mts, m2ts and crm clips only; clipXmlSidecarPath
// finds it), or nothing. A sidecar that is a link is read only when it resolves to a regular file beneath
// `scope`.
std::optional<SidecarClipMetadata> sidecarMetadataFallback(const std::filesystem::path& clip,
                                                           const std::filesystem::path& scope,
                                                           const std::function<bool()>& shouldStop = {});

} // namespace brimvale
