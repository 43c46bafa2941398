#pragma once

#include "engine/SourcePreviewMediaKind.h"
#include "media/FfprobeRunner.h"
#include "media/Timecode.h"

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace brimvale {

// The basic figures of a catalogued media file.
struct MediaProbeResult {
    std::optional<double> duration;
    std::optional<double> frameRate;
    std::optional<MediaTimecode> timecode;
    // Always present from probeMediaMetadata; may be absent from the ffprobe probe alone.
    std::optional<std::string> formatText;
    // "1920x1080".
    std::optional<std::string> resolutionText;
    std::optional<int> audioChannels;
    std::optional<double> sampleRate;
    std::optional<int> bitDepth;

    bool operator==(const MediaProbeResult&) const = default;
};

struct MediaProbeOptions {
    FfprobeOptions probe;
    // The folder being catalogued: a link is followed only to a regular file beneath it.
    std::filesystem::path scope;
    std::chrono::milliseconds platformBudget{10000};
};

// The in-process reading first, then ffprobe for what it leaves open, and the timecode.
MediaProbeResult probeMediaMetadata(const std::filesystem::path& file, SourcePreviewMediaKind kind,
                                    const MediaProbeOptions& options);
// The ffprobe JSON probe on its own.
MediaProbeResult probeMediaMetadataWithFFprobe(const std::filesystem::path& file, SourcePreviewMediaKind kind,
                                               const MediaProbeOptions& options);
// The figures of ffprobe's stream and format description, timecode included.
MediaProbeResult mediaProbeFromJson(const nlohmann::ordered_json& document, SourcePreviewMediaKind kind);

} // namespace brimvale
