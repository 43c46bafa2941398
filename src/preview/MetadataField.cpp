/*
 * Turns a clip's optional properties into label and text pairs, one function for each group of
 * fields. Values come either from the clip itself or from its stream inspection, which may be
 * missing as a whole or lack single values. A missing value normally gives no row; a few rows have
 * a fallback text instead. The order of the calls is the order of the rows.
 */
#include "preview/MetadataField.h"

#include "preview/PreviewClipTexts.h"

namespace brimvale {

namespace {

void addPresent(std::vector<MetadataField>& fields, const char* label,
                const std::optional<std::string>& value) {
    if (value) {
        fields.emplace_back(label, *value);
    }
}

// A value of the stream inspection; absent with the inspection.
template <typename Value>
std::optional<Value> inspected(const CameraCardClip& clip, std::optional<Value> MediaInspection::*field) {
    // Taking a pointer to the member lets one test cover both cases: no inspection and an
    // inspection without that value each give nullopt.
    return clip.inspection ? (*clip.inspection).*field : std::nullopt;
}

// Keeps absence as absence, so that addPresent() drops the row instead of showing a rate of zero.
std::optional<std::string> bitRateText(const std::optional<std::int64_t>& rate) {
    return rate ? std::optional(formatBitRate(*rate)) : std::nullopt;
}

} // namespace

std::vector<MetadataField> fileMetadataFields(const CameraCardClip& clip) {
    std::vector<MetadataField> fields;
    fields.emplace_back("Type", fileTypeText(clip));
    fields.emplace_back("Duration", clipDurationText(clip.duration));
    // Without a start there is no row, even if an end is known. A start of "01:00:00:00" without
    // an end reads "01:00:00:00---": the joining dash, then the two of the fallback.
    if (clip.startTimecode) {
        fields.emplace_back("Timecode", *clip.startTimecode + "-" + clip.endTimecode.value_or("--"));
    }
    return fields;
}

std::vector<MetadataField> videoMetadataFields(const CameraCardClip& clip) {
    std::vector<MetadataField> fields;
    // This row is present in every case, with the clip's format text standing in for a codec that
    // was not inspected.
    fields.emplace_back("Codec", inspected(clip, &MediaInspection::videoCodec).value_or(clip.formatText));
    addPresent(fields, "Profile", inspected(clip, &MediaInspection::videoProfile));
    addPresent(fields, "Size", clip.resolutionText);
    addPresent(fields, "FPS", frameRateText(clip.frameRate));
    addPresent(fields, "Pixel", inspected(clip, &MediaInspection::pixelFormat));
    addPresent(fields, "Scan", inspected(clip, &MediaInspection::fieldOrder));
    addPresent(fields, "Bitrate", bitRateText(inspected(clip, &MediaInspection::videoBitRate)));
    return fields;
}

std::vector<MetadataField> photoMetadataFields(const CameraCardClip& clip) {
    std::vector<MetadataField> fields;
    fields.emplace_back("Format", clip.formatText);
    addPresent(fields, "Size", clip.resolutionText);
    return fields;
}

std::vector<MetadataField> audioMetadataFields(const CameraCardClip& clip) {
    std::vector<MetadataField> fields;
    std::optional<std::string> codec = inspected(clip, &MediaInspection::audioCodec);
    // Only an audio clip falls back to its format text; for a video clip that text is already the
    // fallback in videoMetadataFields().
    if (!codec && clip.mediaKind == SourcePreviewMediaKind::audio) {
        codec = clip.formatText;
    }
    addPresent(fields, "Codec", codec);
    addPresent(fields, "Profile", inspected(clip, &MediaInspection::audioProfile));
    if (clip.audioChannels) {
        fields.emplace_back("Channels", std::to_string(*clip.audioChannels) + "ch");
    }
    addPresent(fields, "Layout", inspected(clip, &MediaInspection::audioLayout));
    // The rate is tested after rounding, so a rate for which roundedSampleRate() gives nothing
    // adds no row.
    if (const auto rate = roundedSampleRate(clip.sampleRate)) {
        fields.emplace_back("Rate", std::to_string(*rate) + " Hz");
    }
    if (clip.bitDepth) {
        fields.emplace_back("Depth", std::to_string(*clip.bitDepth) + "-bit");
    }
    addPresent(fields, "Bitrate", bitRateText(inspected(clip, &MediaInspection::audioBitRate)));
    // Must come last, as it relies on no row having been added above. An audio clip does not get
    // here, because its codec row is filled by the fallback.
    if (fields.empty()) {
        fields.emplace_back("Stream", "No audio stream");
    }
    return fields;
}

// There are no fallbacks here, so a clip with none of these values gives an empty list.
std::vector<MetadataField> cameraMetadataFields(const CameraCardClip& clip) {
    std::vector<MetadataField> fields;
    addPresent(fields, "Camera", clip.cameraModel);
    addPresent(fields, "Lens", clip.lensModel);
    addPresent(fields, "Focal", clip.focalLength);
    addPresent(fields, "Aperture", clip.aperture);
    addPresent(fields, "Shutter", clip.shutter);
    addPresent(fields, "ISO", clip.iso);
    addPresent(fields, "WB", clip.whiteBalance);
    return fields;
}

} // namespace brimvale
