#include "media/SidecarLeafFields.h"

#include "media/MediaText.h"
#include "media/MediaToolInput.h"
#include "media/SidecarLookup.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace brimvale {

namespace {

std::string normalisedKey(std::string_view text) {
    std::string out;
    for (const char c : lowerAscii(text)) {
        if (c != '_' && c != '-') {
            out += c;
        }
    }
    return out;
}

using Words = std::vector<std::string_view>;

bool containsAny(const std::string& haystack, const Words& words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view word) {
        return haystack.find(normalisedKey(word)) != std::string::npos;
    });
}

class FieldMatcher {
public:
    explicit FieldMatcher(const std::vector<CanonXMLField>& fields) : fields_(fields) {}

    std::optional<std::string> first(const Words& keywords, const Words& excluded) const {
        for (const auto& field : fields_) {
            if (matches(field, keywords, excluded)) {
                if (const auto value = trimmed(field.value); !value.empty()) {
                    return std::string(value);
                }
            }
        }
        return std::nullopt;
    }

    std::vector<std::string> collect(const Words& keywords, const Words& excluded) const {
        std::vector<std::string> values;
        for (const auto& field : fields_) {
            if (!matches(field, keywords, excluded)) {
                continue;
            }
            const std::string value(trimmed(field.value));
            if (!value.empty() && std::find(values.begin(), values.end(), value) == values.end()) {
                values.push_back(value);
            }
        }
        return values;
    }

private:
    static bool matches(const CanonXMLField& field, const Words& keywords, const Words& excluded) {
        const std::string haystack = normalisedKey(field.path) + " " + normalisedKey(field.name);
        return containsAny(haystack, keywords) && !containsAny(haystack, excluded);
    }

    const std::vector<CanonXMLField>& fields_;
};

std::optional<std::string> joinedFirst(const std::vector<std::string>& values, std::size_t count) {
    if (values.empty()) {
        return std::nullopt;
    }
    std::string text;
    for (std::size_t i = 0; i < values.size() && i < count; ++i) {
        if (i > 0) {
            text += bulletSeparator;
        }
        text += values[i];
    }
    return text;
}

// A decimal number at the start of the text, as a scanner reads it ("25p" reads 25).
std::optional<double> leadingNumber(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) {
        return std::nullopt;
    }
    return value;
}

constexpr std::array<std::string_view, 6> sidecarClipExtensions{"mxf", "mov", "mp4", "mts", "m2ts", "crm"};

} // namespace

std::string CanonXMLCollector::joinedStack() const {
    std::string path;
    for (const auto& element : elementStack_) {
        if (!path.empty()) {
            path += '/';
        }
        path += element;
    }
    return path;
}

void CanonXMLCollector::flushIfNeeded() {
    const auto text = trimmed(textBuffer_);
    if (!text.empty() && !elementStack_.empty()) {
        fields_.push_back(CanonXMLField{joinedStack(), elementStack_.back(), std::string(text)});
    }
    textBuffer_.clear();
}

void CanonXMLCollector::startElement(std::string_view name, const XmlAttributes& attributes) {
    flushIfNeeded();
    elementStack_.emplace_back(name);
    const std::string path = joinedStack();
    for (const auto& [attribute, value] : attributes) {
        if (const auto text = trimmed(value); !text.empty()) {
            fields_.push_back(CanonXMLField{path + "/@" + std::string(attribute), std::string(attribute),
                                            std::string(text)});
        }
    }
}

void CanonXMLCollector::characters(std::string_view text) {
    textBuffer_ += text;
}

void CanonXMLCollector::endElement(std::string_view name) {
    flushIfNeeded();
    const auto found = std::find(elementStack_.rbegin(), elementStack_.rend(), name);
    if (found != elementStack_.rend()) {
        elementStack_.erase(std::prev(found.base()), elementStack_.end());
    }
}

std::optional<std::vector<CanonXMLField>> collectXMLLeafFields(std::string_view document) {
    CanonXMLCollector collector;
    if (!parseXmlEvents(document, collector)) {
        return std::nullopt;
    }
    return collector.fields();
}

std::optional<std::vector<CanonXMLField>> parseXMLLeafFields(const std::filesystem::path& file) {
    const auto document = readSidecarDocument(file);
    return document ? collectXMLLeafFields(*document) : std::nullopt;
}

std::string normalizedFrameRateText(std::string_view text) {
    const std::string_view value = trimmed(text);
    if (lowerAscii(value).find("fps") != std::string::npos) {
        return std::string(value);
    }
    const auto number = leadingNumber(value);
    // A number whose hundredths do not fit 64 bits has no text of its own.
    if (!number || !roundedToInteger(*number * 100)) {
        return std::string(value);
    }
    return formatFrameRate(*number);
}

std::optional<double> durationSeconds(std::string_view text, const std::vector<CanonXMLField>& fields) {
    const auto number = parseDecimal(trimmed(text));
    if (!number || !(*number > 0)) {
        return std::nullopt;
    }
    const auto unitContains = [&](std::string_view word) {
        return std::any_of(fields.begin(), fields.end(), [&](const CanonXMLField& field) {
            return equalsIgnoringCase(field.name, "durationunit") &&
                   lowerAscii(field.value).find(word) != std::string::npos;
        });
    };
    if (unitContains("millisecond")) {
        return *number / 1000;
    }
    if (unitContains("microsecond")) {
        return *number / 1000000;
    }
    return number;
}

SidecarClipMetadata sidecarMetadata(const std::vector<CanonXMLField>& fields) {
    const FieldMatcher match(fields);
    SidecarClipMetadata result;
    if (const auto rate = match.first({"frameRate", "frame rate", "videoFrameRate", "framerate", "frame"},
                                      {"dropframeflag"})) {
        result.frameRateText = normalizedFrameRateText(*rate);
    }
    result.formatText = joinedFirst(
        match.collect(
            {"resolution", "videoFormat", "recordingMode", "videoSystem", "systemFrequency", "scan"}, {}),
        2);
    result.compressionText =
        joinedFirst(match.collect({"codec", "compression", "bitrate", "bitRate", "gamma"}, {"audio"}), 2);
    auto references = match.collect({"contenttype", "duration", "audiochannels", "audiocodec", "href"}, {});
    std::erase(references, std::string("file:///./"));
    result.cameraText = joinedFirst(references, 3);
    if (const auto duration = match.first({"duration"}, {"versionduration"})) {
        result.duration = durationSeconds(*duration, fields);
    }
    result.lensText = joinedFirst(match.collect({"lens", "focal", "iris", "aperture", "zoom"}, {}), 3);
    return result;
}

std::optional<SidecarClipMetadata> sidecarMetadataFallback(const std::filesystem::path& clip,
                                                           const std::filesystem::path& scope) {
    std::string extension = clip.extension().string();
    extension = extension.empty() ? extension : lowerAscii(extension.substr(1));
    if (std::find(sidecarClipExtensions.begin(), sidecarClipExtensions.end(), extension) ==
        sidecarClipExtensions.end()) {
        return std::nullopt;
    }
    const auto sidecar = sidecarPath(clip, {"XML"});
    const auto readable = sidecar ? admitMediaInput(*sidecar, scope) : std::nullopt;
    const auto fields = readable ? parseXMLLeafFields(*readable) : std::nullopt;
    if (!fields) {
        return std::nullopt;
    }
    auto metadata = sidecarMetadata(*fields);
    return metadata.isEmpty() ? std::nullopt : std::optional<SidecarClipMetadata>(std::move(metadata));
}

} // namespace brimvale
