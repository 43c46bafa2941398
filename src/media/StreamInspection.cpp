/*
 * Turns ffprobe's JSON report into a MediaInspection, the short technical summary of a file.
 * inspectMediaFileWithFFprobe admits the path, runs ffprobe and hands the parsed document to
 * inspectionFromProbe, which picks the first video and audio stream and fills the fields one by
 * one. Raw texts pass through nonEmpty, directly or by way of the friendly functions, so a blank
 * or "unknown" value ends up as an absent field. The functions share no state, and a missing
 * section leaves its fields empty without failing the whole inspection.
 */
#include "media/StreamInspection.h"

#include "media/MediaText.h"
#include "media/MediaToolInput.h"

namespace brimvale {

namespace {

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, since an empty text is found at every position and the
// loop would not end.
std::string replacedAll(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The first member when it is a text (even an empty one), else the second.
std::optional<std::string> textOrElse(const nlohmann::ordered_json* object, std::string_view first,
                                      std::string_view second) {
    if (!object) {
        return std::nullopt;
    }
    if (auto text = jsonText(*object, first)) {
        return text;
    }
    return jsonText(*object, second);
}

std::optional<std::string> member(const nlohmann::ordered_json* object, std::string_view key) {
    return object ? jsonText(*object, key) : std::nullopt;
}

} // namespace

// Gives the trimmed text. The comparison is case-sensitive, so "unknown" counts as no value while
// "Unknown" is kept.
std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const auto t = trimmed(*text);
    return t.empty() || t == "unknown" ? std::nullopt : std::optional<std::string>(std::string(t));
}

std::optional<std::string> friendlyFormatName(const std::optional<std::string>& text) {
    auto t = nonEmpty(text);
    if (!t) {
        return t;
    }
    return replacedAll(replacedAll(*t, "QuickTime / MOV", "QuickTime/MOV"), "Material eXchange Format",
                       "MXF");
}

std::optional<std::string> friendlyCodecName(const std::optional<std::string>& text) {
    auto t = nonEmpty(text);
    if (!t) {
        return t;
    }
    // Slashes are tightened wherever they occur: "H.264 / AVC / MPEG-4 AVC" becomes
    // "H.264/AVC/MPEG-4 AVC".
    return replacedAll(replacedAll(replacedAll(*t, " / ", "/"), "Advanced Video Coding", "H.264/AVC"),
                       "High Efficiency Video Coding", "H.265/HEVC");
}

std::optional<std::string> friendlyFieldOrder(const std::optional<std::string>& text) {
    auto t = nonEmpty(text);
    if (!t) {
        return t;
    }
    // Only the comparison uses lower case; a value that matches nothing below is returned trimmed,
    // in its own case.
    const std::string lower = lowerAscii(*t);
    if (lower == "progressive") {
        return "Progressive";
    }
    // The first letter decides: t gives top field first, b gives bottom field first.
    if (lower == "tt" || lower == "tb") {
        return "Interlaced TFF";
    }
    if (lower == "bb" || lower == "bt") {
        return "Interlaced BFF";
    }
    return t;
}

std::optional<std::int64_t> bitRate(const std::optional<std::string>& text) {
    const auto value = text ? parseInteger(*text) : std::nullopt;
    // A rate of "0" becomes nothing, which lets inspectionFromProbe fall back to the container's
    // rate.
    return value && *value > 0 ? value : std::nullopt;
}

std::optional<MediaInspection> inspectionFromProbe(const nlohmann::ordered_json& document) {
    if (!document.is_object()) {
        return std::nullopt;
    }
    // A section or stream that is not there is passed on as a null pointer, which textOrElse and
    // member answer with nothing.
    const auto* format = jsonObject(document, "format");
    const auto streams = jsonObjectArray(document, "streams");
    const auto* video = firstStreamOfType(streams, "video");
    const auto* audio = firstStreamOfType(streams, "audio");
    MediaInspection inspection;
    inspection.container = friendlyFormatName(textOrElse(format, "format_long_name", "format_name"));
    inspection.videoCodec = friendlyCodecName(textOrElse(video, "codec_long_name", "codec_name"));
    inspection.videoProfile = nonEmpty(member(video, "profile"));
    inspection.pixelFormat = nonEmpty(member(video, "pix_fmt"));
    inspection.fieldOrder = friendlyFieldOrder(member(video, "field_order"));
    inspection.videoBitRate = bitRate(member(video, "bit_rate"));
    if (!inspection.videoBitRate) {
        inspection.videoBitRate = bitRate(member(format, "bit_rate"));
    }
    inspection.audioCodec = friendlyCodecName(textOrElse(audio, "codec_long_name", "codec_name"));
    inspection.audioProfile = nonEmpty(member(audio, "profile"));
    inspection.audioLayout = nonEmpty(member(audio, "channel_layout"));
    inspection.audioBitRate = bitRate(member(audio, "bit_rate"));
    return inspection;
}

std::optional<MediaInspection> inspectMediaFileWithFFprobe(const std::filesystem::path& file,
                                                           const std::filesystem::path& scope,
                                                           const FfprobeOptions& options) {
    const auto input = admitMediaInput(file, scope);
    // A refused input ends here, before ffprobe is started.
    const auto document = input ? runFfprobe(ffprobeJsonArguments(*input), options) : std::nullopt;
    return document ? inspectionFromProbe(*document) : std::nullopt;
}

} // namespace brimvale
