#pragma once

#include "media/FfprobeRunner.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brimvale {

// What one ffprobe run tells a report row about a clip or audio file; every field absent when the probe
// yields nothing.
struct ProbeClipMetadata {
    std::optional<double> duration;
    std::optional<double> frameRate;
    std::optional<std::string> startTimecode;
    std::optional<std::string> endTimecode;
    // Picture size and pixel format, or the container's format names.
    std::optional<std::string> formatText;
    // Video codec, profile and an audio description.
    std::optional<std::string> compressionText;
    std::optional<std::string> frameRateText;
    // Never filled by the probe.
    std::optional<std::string> lensText;
    // Make, model and version from the container tags.
    std::optional<std::string> cameraText;

    bool operator==(const ProbeClipMetadata&) const = default;
};

// The report fields of ffprobe's stream and format description (no timecode).
ProbeClipMetadata clipMetadataFromProbe(const nlohmann::ordered_json& document);

// One JSON probe of the file; with `retrieveTimecode`, the start and end timecode from its output or,
// when it holds none, from a scan of the first second of frames.
ProbeClipMetadata probeClipMetadataWithFFprobe(const std::filesystem::path& file, bool retrieveTimecode,
                                               const FfprobeOptions& options);

// Up to three distinct values of metadata items whose key names a lens, a focal length or an aperture.
std::optional<std::string> lensMetadataText(const std::vector<std::pair<std::string, std::string>>& items);

} // namespace brimvale
