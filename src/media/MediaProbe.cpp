/*
 * Collects the basic figures of a media file from two sources and merges them. Photos take a short
 * path through their metadata. For sound and video the platform's reading comes first, ffprobe's
 * JSON fills the gaps, and a separate timecode probe runs last if none was found. Until a codec
 * name turns up, the format text holds a provisional value made from the extension, and
 * comparisons with that extension decide whether it may be replaced.
 */
#include "media/MediaProbe.h"

#include "media/MediaText.h"
#include "media/MediaToolInput.h"
#include "media/PhotoMetadata.h"
#include "media/PlatformMedia.h"

#include <algorithm>
#include <cmath>

namespace brimvale {

namespace {

std::string upperExtension(const std::filesystem::path& file) {
    const std::string extension = file.extension().string();
    return extension.empty() ? extension : upperAscii(extension.substr(1));
}

// Text that is missing, unreadable or not above zero becomes no value, so that the next source
// gets its turn.
std::optional<double> positive(const std::optional<std::string>& text) {
    const auto value = text ? parseDecimal(*text) : std::nullopt;
    return value && *value > 0 ? value : std::nullopt;
}

std::optional<std::int64_t> positiveInteger(const std::optional<std::int64_t>& value) {
    return value && *value > 0 ? value : std::nullopt;
}

// Recognises the provisional text that probeMediaMetadata gives to sound files, such as "Audio
// WAV".
bool startsWithAudio(const std::optional<std::string>& text) {
    return text && text->rfind("Audio ", 0) == 0;
}

} // namespace

// Anything but a JSON object gives an empty result. The duration comes from the container, else
// from the video stream, else from the audio stream.
MediaProbeResult mediaProbeFromJson(const nlohmann::ordered_json& document, SourcePreviewMediaKind kind) {
    MediaProbeResult result;
    if (!document.is_object()) {
        return result;
    }
    const auto* format = jsonObject(document, "format");
    if (format) {
        result.duration = positive(jsonText(*format, "duration"));
    }
    const auto streams = jsonObjectArray(document, "streams");
    const auto timecode = firstTimecode(document);
    if (const auto* video = firstStreamOfType(streams, "video")) {
        if (const auto name = jsonText(*video, "codec_name"); name && !name->empty()) {
            result.formatText = upperAscii(*name);
        }
        const auto width = jsonInteger(*video, "width");
        const auto height = jsonInteger(*video, "height");
        // A resolution needs both sides, so one missing or zero dimension leaves it out
        // altogether.
        if (width && height && *width > 0 && *height > 0) {
            result.resolutionText = std::to_string(*width) + "x" + std::to_string(*height);
        }
        if (const auto rate = jsonText(*video, "avg_frame_rate")) {
            result.frameRate = parseRational(*rate);
        }
        if (!result.duration) {
            result.duration = positive(jsonText(*video, "duration"));
        }
    }
    if (const auto* audio = firstStreamOfType(streams, "audio")) {
        // The audio codec names the format only for sound files, where it replaces the name of a
        // video stream found above. A video keeps its video codec.
        if (const auto name = jsonText(*audio, "codec_name");
            kind == SourcePreviewMediaKind::audio && name && !name->empty()) {
            result.formatText = upperAscii(*name);
        }
        if (const auto channels = positiveInteger(jsonInteger(*audio, "channels"))) {
            // Clamped before narrowing, because the JSON value may exceed the range of int.
            result.audioChannels = static_cast<int>(std::min<std::int64_t>(*channels, INT32_MAX));
        }
        result.sampleRate = positive(jsonText(*audio, "sample_rate"));
        auto bits = positiveInteger(jsonInteger(*audio, "bits_per_sample"));
        // A missing or zero bits_per_sample is no answer; bits_per_raw_sample is tried then, and
        // it is read as text.
        if (!bits) {
            const auto raw = jsonText(*audio, "bits_per_raw_sample");
            bits = positiveInteger(raw ? parseInteger(*raw) : std::nullopt);
        }
        if (bits) {
            result.bitDepth = static_cast<int>(std::min<std::int64_t>(*bits, INT32_MAX));
        }
        if (!result.duration) {
            result.duration = positive(jsonText(*audio, "duration"));
        }
    }
    // Comes last because the end timecode is computed from the duration and frame rate gathered
    // above.
    if (timecode) {
        result.timecode = MediaTimecode{*timecode, endTimecode(*timecode, result.duration, result.frameRate)};
    }
    return result;
}

// A refused input, a failed run and an unusable document all end in an empty result, which the
// merge in probeMediaMetadata treats as nothing to add.
MediaProbeResult probeMediaMetadataWithFFprobe(const std::filesystem::path& file, SourcePreviewMediaKind kind,
                                               const MediaProbeOptions& options) {
    const auto input = admitMediaInput(file, options.scope);
    const auto document = input ? runFfprobe(ffprobeJsonArguments(*input), options.probe) : std::nullopt;
    return document ? mediaProbeFromJson(*document, kind) : MediaProbeResult{};
}

MediaProbeResult probeMediaMetadata(const std::filesystem::path& file, SourcePreviewMediaKind kind,
                                    const MediaProbeOptions& options) {
    const std::string extension = upperExtension(file);
    MediaProbeResult result;
    // Photos return here, without the platform reader, ffprobe or a timecode.
    if (kind == SourcePreviewMediaKind::photo) {
        result.formatText = extension;
        result.resolutionText = readPhotoMetadata(file, options.scope).resolutionText;
        return result;
    }
    const auto input = admitMediaInput(file, options.scope);
    // The fixed label for crm differs from the extension, so ffprobe's codec name does not replace
    // it below. A codec code from the platform still does.
    result.formatText = equalsIgnoringCase(extension, "crm") ? "Canon Cinema RAW Light" : extension;
    // A refused input or a failed reading skips this block, and the extension stays as the
    // provisional format.
    if (const auto media = input ? readPlatformMedia(*input, options.platformBudget, options.probe.shouldStop)
                                 : std::nullopt) {
        if (media->duration && std::isfinite(*media->duration) && *media->duration > 0) {
            result.duration = media->duration;
        }
        if (kind == SourcePreviewMediaKind::video && media->video) {
            const auto& video = *media->video;
            if (video.nominalFrameRate && *video.nominalFrameRate > 0) {
                result.frameRate = static_cast<double>(*video.nominalFrameRate);
            }
            if (video.displayWidth > 0 && video.displayHeight > 0) {
                result.resolutionText =
                    std::to_string(video.displayWidth) + "x" + std::to_string(video.displayHeight);
            }
            if (video.codecCode) {
                result.formatText = upperAscii(fourCCString(*video.codecCode));
            }
        }
        if (kind == SourcePreviewMediaKind::audio || kind == SourcePreviewMediaKind::video) {
            // With several audio formats, the sample rate and bit depth come from the last one
            // that states them, while the channel count is the largest: 2 and 6 channels give 6.
            int channels = 0;
            for (const auto& description : media->audioFormats) {
                if (description.sampleRate > 0) {
                    result.sampleRate = description.sampleRate;
                }
                if (description.bitsPerChannel != 0) {
                    result.bitDepth = description.bitsPerChannel;
                }
                channels = std::max(channels, description.channels);
            }
            if (channels > 0) {
                result.audioChannels = channels;
            }
        }
    }
    // Marks the format as still open, so that the merge below can swap it for a codec name.
    if (kind == SourcePreviewMediaKind::audio && result.formatText == extension) {
        result.formatText = "Audio " + extension;
    }
    // ffprobe is run as soon as one figure is open. Sound files always get here, since only the
    // video branch above sets a frame rate, and so do videos without sound.
    const bool consult = !result.duration || !result.frameRate || !result.resolutionText ||
                         !result.audioChannels || !result.sampleRate || !result.bitDepth ||
                         result.formatText == extension || startsWithAudio(result.formatText);
    if (consult) {
        const MediaProbeResult probed = probeMediaMetadataWithFFprobe(file, kind, options);
        // Figures from the platform win; the probe only fills gaps.
        result.duration = result.duration ? result.duration : probed.duration;
        result.frameRate = result.frameRate ? result.frameRate : probed.frameRate;
        // Nothing above sets a timecode, so there is no earlier value to preserve.
        result.timecode = probed.timecode;
        result.resolutionText = result.resolutionText ? result.resolutionText : probed.resolutionText;
        if (result.formatText == extension && probed.formatText) {
            result.formatText = probed.formatText;
        }
        // For example "Audio MP3" becomes "MP3" once ffprobe reports the codec mp3. Without a
        // probed name the provisional text stays.
        if (startsWithAudio(result.formatText) && probed.formatText) {
            result.formatText = probed.formatText;
        }
        result.audioChannels = result.audioChannels ? result.audioChannels : probed.audioChannels;
        result.sampleRate = result.sampleRate ? result.sampleRate : probed.sampleRate;
        result.bitDepth = result.bitDepth ? result.bitDepth : probed.bitDepth;
    }
    // Covers both a skipped ffprobe run and one without a timecode. It uses the merged duration
    // and frame rate, which may be more complete than those the JSON reading had.
    if (!result.timecode && input) {
        result.timecode = probeTimecodeWithFFprobe(*input, result.duration, result.frameRate, options.probe);
    }
    return result;
}

} // namespace brimvale
