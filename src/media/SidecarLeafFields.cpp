/*
 * Reduces a clip's XML sidecar to a few report texts and a duration. sidecarMetadataFallback finds
 * and admits the sidecar, the parser's events drive CanonXMLCollector to build a flat list of
 * path, name and value, and sidecarMetadata picks from that list by keyword through FieldMatcher.
 * The list keeps document order, which decides which value wins when several match. A failed step
 * gives no metadata at all rather than a partial result.
 */
#include "media/SidecarLeafFields.h"

#include "media/MediaText.h"
#include "media/MediaToolInput.h"
#include "media/SidecarLookup.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <unordered_set>

namespace brimvale {

namespace {

// Lets "Frame_Rate", "frame-rate" and "FrameRate" share the key "framerate". Spaces are kept.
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

// A keyword list and its exclusions, normalised once for a whole walk over the fields.
class KeywordFilter {
public:
    KeywordFilter(const Words& keywords, const Words& excluded)
        : wanted_(normalised(keywords)), unwanted_(normalised(excluded)) {}

    // Keywords match as substrings, and one exclusion outweighs any number of matches. The
    // haystack includes the path, so excluding "audio" also drops a Codec element nested under an
    // Audio element.
    bool operator()(const std::string& haystack) const {
        return containsAny(haystack, wanted_) && !containsAny(haystack, unwanted_);
    }

private:
    static std::vector<std::string> normalised(const Words& words) {
        std::vector<std::string> keys;
        for (const auto word : words) {
            keys.push_back(normalisedKey(word));
        }
        return keys;
    }
    static bool containsAny(const std::string& haystack, const std::vector<std::string>& keys) {
        return std::any_of(keys.begin(), keys.end(),
                           [&](const std::string& key) { return haystack.find(key) != std::string::npos; });
    }

    std::vector<std::string> wanted_;
    std::vector<std::string> unwanted_;
};

// Keeps a reference to the fields, which must outlive the matcher and stay unchanged while it is
// in use: haystacks_ is parallel to them by index.
class FieldMatcher {
public:
    // Each haystack is built once: the fields are walked once per member of the result.
    explicit FieldMatcher(const std::vector<CanonXMLField>& fields) : fields_(fields) {
        haystacks_.reserve(fields.size());
        for (const auto& field : fields) {
            haystacks_.push_back(normalisedKey(field.path) + " " + normalisedKey(field.name));
        }
    }

    // The earliest field in document order wins; the order of the keywords has no effect. A
    // matching field whose value is too long is passed over and the search goes on.
    std::optional<std::string> first(const Words& keywords, const Words& excluded) const {
        const KeywordFilter matching(keywords, excluded);
        for (std::size_t index = 0; index < fields_.size(); ++index) {
            if (matching(haystacks_[index])) {
                if (const auto value = candidate(index); !value.empty()) {
                    return std::string(value);
                }
            }
        }
        return std::nullopt;
    }

    std::vector<std::string> collect(const Words& keywords, const Words& excluded) const {
        const KeywordFilter matching(keywords, excluded);
        std::vector<std::string> values;
        // Holds views into the fields' own strings, which do not move during the walk. Repeated
        // values are dropped and the first occurrence keeps its place.
        std::unordered_set<std::string_view> seen;
        for (std::size_t index = 0; index < fields_.size(); ++index) {
            if (!matching(haystacks_[index])) {
                continue;
            }
            const auto value = candidate(index);
            if (!value.empty() && seen.insert(value).second) {
                values.emplace_back(value);
            }
        }
        return values;
    }

private:
    // The field's trimmed value; empty when it is too long to be any of the texts asked for.
    std::string_view candidate(std::size_t index) const {
        const auto value = trimmed(fields_[index].value);
        return value.size() > maximumMetadataTextBytes ? std::string_view() : value;
    }

    const std::vector<CanonXMLField>& fields_;
    std::vector<std::string> haystacks_;
};

// Joins at most `count` values. An empty list gives nothing rather than an empty text, so that
// SidecarClipMetadata::isEmpty still sees the member as absent.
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
    // std::from_chars does not accept a leading plus sign.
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

std::string_view CanonXMLCollector::elementName(std::size_t index) const {
    const std::size_t start = nameStarts_[index];
    // A name ends one character before the next one starts, which leaves out the slash. In
    // "ClipInfo/Video" the starts are 0 and 9, so name 0 covers characters 0 to 7; the last name
    // runs to the end of the path.
    const std::size_t end = index + 1 < nameStarts_.size() ? nameStarts_[index + 1] - 1 : path_.size();
    return std::string_view(path_).substr(start, end - start);
}

void CanonXMLCollector::addField(std::string_view path, std::string_view name, std::string_view value) {
    // Counted before the field is stored, so the one that crosses the limit is not kept. The flag
    // is never cleared: later fields are dropped too, and collectXMLLeafFields then refuses the
    // whole document.
    fieldBytes_ += path.size() + name.size() + value.size();
    if (fieldBytes_ > maximumLeafFieldBytes) {
        overflowed_ = true;
    }
    if (!overflowed_) {
        fields_.push_back(CanonXMLField{std::string(path), std::string(name), std::string(value)});
    }
}

// Must run before path_ or nameStarts_ changes, because the buffered text belongs to the element
// open at that moment. Blank text and text outside the root give no field, but the buffer is
// emptied either way.
void CanonXMLCollector::flushIfNeeded() {
    const auto text = trimmed(textBuffer_);
    if (!text.empty() && !nameStarts_.empty()) {
        addField(path_, elementName(nameStarts_.size() - 1), text);
    }
    textBuffer_.clear();
}

void CanonXMLCollector::startElement(std::string_view name, const XmlAttributes& attributes) {
    // Text ahead of a child goes to the parent: in "<a>x<b>y</b></a>", "x" is stored under "a"
    // before the path grows to "a/b".
    flushIfNeeded();
    if (!nameStarts_.empty()) {
        path_ += '/';
    }
    // Recorded after the slash and before the name, the position elementName relies on.
    nameStarts_.push_back(path_.size());
    path_ += name;
    std::string attributePath;
    for (const auto& [attribute, value] : attributes) {
        if (const auto text = trimmed(value); !text.empty()) {
            attributePath.assign(path_).append("/@").append(attribute);
            addField(attributePath, attribute, text);
        }
    }
}

void CanonXMLCollector::characters(std::string_view text) {
    textBuffer_ += text;
}

void CanonXMLCollector::endElement(std::string_view name) {
    flushIfNeeded();
    // Searches from the innermost element outwards. A closing name that matches an outer element
    // closes those inside it as well, and one that matches no open element leaves the path as it
    // was.
    for (std::size_t index = nameStarts_.size(); index-- > 0;) {
        if (elementName(index) == name) {
            // Cuts the slash along with the name: closing Video in "ClipInfo/Video" resizes the
            // path from 14 to 8 characters. The root has no slash before it, so its path becomes
            // empty.
            path_.resize(index > 0 ? nameStarts_[index] - 1 : 0);
            nameStarts_.resize(index);
            return;
        }
    }
}

std::optional<std::vector<CanonXMLField>> collectXMLLeafFields(std::string_view document,
                                                               const std::function<bool()>& shouldStop) {
    CanonXMLCollector collector;
    if (!parseXmlEvents(document, collector, shouldStop) || collector.overflowed()) {
        return std::nullopt;
    }
    return collector.fields();
}

std::optional<std::vector<CanonXMLField>> parseXMLLeafFields(const std::filesystem::path& file,
                                                             const std::function<bool()>& shouldStop) {
    const auto document = readSidecarDocument(file);
    return document ? collectXMLLeafFields(*document, shouldStop) : std::nullopt;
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
    // Written as a negation so that NaN is refused together with zero and negative numbers.
    if (!number || !(*number > 0)) {
        return std::nullopt;
    }
    // The unit may sit anywhere in the document. Its field name must equal "durationunit" apart
    // from case, while its value need only contain the word, so "Milliseconds" turns 1500 into
    // 1.5.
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
    // Every other keyword here contains "frame" except for its spelling, so "frame" alone decides
    // the match. That breadth would also take a DropFrameFlag field, hence the exclusion.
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
    // Removed before joining, so that this value does not use up one of the three places.
    std::erase(references, std::string("file:///./"));
    result.cameraText = joinedFirst(references, 3);
    if (const auto duration = match.first({"duration"}, {"versionduration"})) {
        result.duration = durationSeconds(*duration, fields);
    }
    result.lensText = joinedFirst(match.collect({"lens", "focal", "iris", "aperture", "zoom"}, {}), 3);
    return result;
}

std::optional<SidecarClipMetadata> sidecarMetadataFallback(const std::filesystem::path& clip,
                                                           const std::filesystem::path& scope,
                                                           const std::function<bool()>& shouldStop) {
    std::string extension = clip.extension().string();
    // An empty extension is kept as it is because substr(1) would throw on it; otherwise the
    // leading dot goes.
    extension = extension.empty() ? extension : lowerAscii(extension.substr(1));
    if (std::find(sidecarClipExtensions.begin(), sidecarClipExtensions.end(), extension) ==
        sidecarClipExtensions.end()) {
        return std::nullopt;
    }
    const auto sidecar = clipXmlSidecarPath(clip);
    // The lookup goes by name only; admitMediaInput decides whether that path may be read, so it
    // has to come before parsing.
    const auto readable = sidecar ? admitMediaInput(*sidecar, scope) : std::nullopt;
    const auto fields = readable ? parseXMLLeafFields(*readable, shouldStop) : std::nullopt;
    if (!fields) {
        return std::nullopt;
    }
    auto metadata = sidecarMetadata(*fields);
    // A sidecar that parses but fills no member counts as no metadata.
    return metadata.isEmpty() ? std::nullopt : std::optional<SidecarClipMetadata>(std::move(metadata));
}

} // namespace brimvale
