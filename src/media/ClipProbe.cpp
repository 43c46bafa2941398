/*
 * Turns the JSON that ffprobe reports for a media file into short display texts and numbers such
 * as duration, frame rate and camera. clipMetadataFromProbe() works on a parsed document alone,
 * while probeClipMetadataWithFFprobe() runs the tool, passes the result through it and adds
 * timecodes if asked. Values that are absent or unusable are passed over, often in favour of a
 * second source, and not treated as errors. lensMetadataText() stands apart and picks lens details
 * out of key and value pairs.
 */
#include "media/ClipProbe.h"

#include "media/MediaText.h"
#include "media/Timecode.h"

#include <algorithm>
#include <cmath>

namespace brimvale {

namespace {

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) {
            text += bulletSeparator;
        }
        text += part;
    }
    return text;
}

// Zero, negative, infinite and unparsable values all count as absent, so a caller can move on to
// its next source with one test.
std::optional<double> positiveNumber(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const auto value = parseDecimal(*text);
    return value && std::isfinite(*value) && *value > 0 ? value : std::nullopt;
}

// An empty string counts as absent, which lets callers fall back to another key.
std::optional<std::string> nonEmptyText(const nlohmann::ordered_json& object, std::string_view key) {
    auto text = jsonText(object, key);
    return text && !text->empty() ? text : std::nullopt;
}

// Needs at least one stream, as the first is read without a check. Channels are summed over all
// streams, but rate, bit depth and codec come from the first alone: streams of 2 and 1 channels,
// the first with 48000, 24 and "pcm_s24le", give "3ch audio 48000Hz 24-bit PCM_S24LE".
std::string audioPart(const std::vector<const nlohmann::ordered_json*>& audio) {
    std::int64_t channels = 0;
    for (const auto* stream : audio) {
        const auto count = jsonInteger(*stream, "channels");
        if (count && *count > 0) {
            channels += *count;
        }
    }
    std::string part = std::to_string(channels) + "ch audio";
    const auto& first = *audio.front();
    if (const auto rate = nonEmptyText(first, "sample_rate")) {
        part += " " + *rate + "Hz";
    }
    // Compressed codecs are commonly reported with 0 bits per sample, which would be meaningless
    // to show.
    if (const auto bits = jsonInteger(first, "bits_per_sample"); bits && *bits > 0) {
        part += " " + std::to_string(*bits) + "-bit";
    }
    if (const auto codec = nonEmptyText(first, "codec_name")) {
        part += " " + upperAscii(*codec);
    }
    return part;
}

} // namespace

ProbeClipMetadata clipMetadataFromProbe(const nlohmann::ordered_json& document) {
    ProbeClipMetadata result;
    if (!document.is_object()) {
        return result;
    }
    const auto streams = jsonObjectArray(document, "streams");
    const auto* format = jsonObject(document, "format");
    const auto* video = firstStreamOfType(streams, "video");
    std::vector<const nlohmann::ordered_json*> audio;
    for (const auto* stream : streams) {
        // A stream without a codec type compares unequal here and is passed over.
        if (jsonText(*stream, "codec_type") == "audio") {
            audio.push_back(stream);
        }
    }

    if (format) {
        result.duration = positiveNumber(jsonText(*format, "duration"));
    }
    // The container's duration comes first; the video stream's is used only when that one is
    // missing or not a positive number.
    if (!result.duration && video) {
        result.duration = positiveNumber(jsonText(*video, "duration"));
    }

    std::vector<std::string> formatParts;
    if (video) {
        const auto width = jsonInteger(*video, "width");
        const auto height = jsonInteger(*video, "height");
        if (width && height && *width > 0 && *height > 0) {
            formatParts.push_back(std::to_string(*width) + "x" + std::to_string(*height));
        }
        if (auto pixelFormat = nonEmptyText(*video, "pix_fmt")) {
            formatParts.push_back(std::move(*pixelFormat));
        }
    }
    // The container name stands in only when the video gave neither a frame size nor a pixel
    // format, as with an audio-only file, where "wav" becomes "WAV".
    if (!formatParts.empty()) {
        result.formatText = joined(formatParts);
    } else if (format) {
        if (const auto name = nonEmptyText(*format, "format_name")) {
            result.formatText = upperAscii(*name);
        }
    }

    std::vector<std::string> compressionParts;
    if (video) {
        // The long name is kept as written; only the short one, used in its absence, is put in
        // capitals.
        if (auto longName = nonEmptyText(*video, "codec_long_name")) {
            compressionParts.push_back(std::move(*longName));
        } else if (const auto name = nonEmptyText(*video, "codec_name")) {
            compressionParts.push_back(upperAscii(*name));
        }
        if (auto profile = nonEmptyText(*video, "profile")) {
            compressionParts.push_back(std::move(*profile));
        }
    }
    if (!audio.empty()) {
        compressionParts.push_back(audioPart(audio));
    }
    if (!compressionParts.empty()) {
        result.compressionText = joined(compressionParts);
    }

    if (video) {
        // The average rate is preferred. If it is missing or unusable, as "0/0" is, the loop tries
        // the second key; "30000/1001" is accepted as about 29.97.
        for (const char* key : {"avg_frame_rate", "r_frame_rate"}) {
            const auto text = jsonText(*video, key);
            const auto rate = text ? parseRational(*text) : std::nullopt;
            if (rate && std::isfinite(*rate) && *rate > 0) {
                result.frameRate = rate;
                result.frameRateText = formatFrameRate(*rate);
                break;
            }
        }
    }

    if (const auto* tags = format ? jsonObject(*format, "tags") : nullptr) {
        std::string camera;
        for (const char* key : {"company_name", "product_name", "product_version"}) {
            const auto value = jsonText(*tags, key);
            const auto text = value ? trimmed(*value) : std::string_view();
            if (!text.empty()) {
                // The space goes in only before a later part, so a missing or blank tag leaves no
                // gap: "A", blank and "2.0" give "A 2.0".
                camera += (camera.empty() ? "" : " ") + std::string(text);
            }
        }
        if (!camera.empty()) {
            result.cameraText = std::move(camera);
        }
    }
    return result;
}

ProbeClipMetadata probeClipMetadataWithFFprobe(const std::filesystem::path& file, bool retrieveTimecode,
                                               const FfprobeOptions& options) {
    const auto document = runFfprobe(ffprobeJsonArguments(file), options);
    if (!document || !document->is_object()) {
        return {};
    }
    ProbeClipMetadata result = clipMetadataFromProbe(*document);
    if (!retrieveTimecode) {
        return result;
    }
    if (auto start = firstTimecode(*document)) {
        // Worked out before the start is moved from on the next line. It also relies on the
        // duration and frame rate that clipMetadataFromProbe() has filled in.
        result.endTimecode = endTimecode(*start, result.duration, result.frameRate);
        // The further probe of the file runs only when the document already read holds no
        // timecode.
        result.startTimecode = std::move(start);
    } else if (auto scanned = probeTimecodeWithFFprobe(file, result.duration, result.frameRate, options)) {
        result.startTimecode = std::move(scanned->start);
        result.endTimecode = std::move(scanned->end);
    }
    return result;
}

// Keys match in any letter case and by part of the name, and the result keeps the order of
// `items`. Equal values appear once: "LensModel" and "FocalLength" both "35mm", then "Aperture"
// "f/2", give just "35mm" and "f/2", joined by the separator.
std::optional<std::string> lensMetadataText(const std::vector<std::pair<std::string, std::string>>& items) {
    std::vector<std::string> values;
    for (const auto& [key, value] : items) {
        const std::string lower = lowerAscii(key);
        const std::string text(trimmed(value));
        if (text.empty()) {
            continue;
        }
        const bool matches = lower.find("lens") != std::string::npos ||
                             lower.find("focal") != std::string::npos ||
                             lower.find("aperture") != std::string::npos;
        if (matches && std::find(values.begin(), values.end(), text) == values.end()) {
            values.push_back(text);
            // Three distinct values are the most the text holds; later matches are ignored.
            if (values.size() == 3) {
                break;
            }
        }
    }
    return values.empty() ? std::nullopt : std::optional<std::string>(joined(values));
}

} // namespace brimvale
