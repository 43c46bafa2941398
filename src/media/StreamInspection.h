#pragma once

#include "media/FfprobeRunner.h"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace brimvale {

// The technical summary of a file's container and its first video and audio stream.
struct MediaInspection {
    std::optional<std::string> container;
    std::optional<std::string> videoCodec;
    std::optional<std::string> videoProfile;
    std::optional<std::string> pixelFormat;
    std::optional<std::string> fieldOrder;
    // Bits per second; the container's overall rate when the video stream states none.
    std::optional<std::int64_t> videoBitRate;
    std::optional<std::string> audioCodec;
    std::optional<std::string> audioProfile;
    std::optional<std::string> audioLayout;
    std::optional<std::int64_t> audioBitRate;

    bool operator==(const MediaInspection&) const = default;
};

// Nothing when ffprobe gives nothing or its output is not an object; the input rule applies within `scope`.
std::optional<MediaInspection> inspectMediaFileWithFFprobe(const std::filesystem::path& file,
                                                           const std::filesystem::path& scope,
                                                           const FfprobeOptions& options);
std::optional<MediaInspection> inspectionFromProbe(const nlohmann::ordered_json& document);

std::optional<std::string> nonEmpty(const std::optional<std::string>& text);
std::optional<std::string> friendlyFormatName(const std::optional<std::string>& text);
std::optional<std::string> friendlyCodecName(const std::optional<std::string>& text);
std::optional<std::string> friendlyFieldOrder(const std::optional<std::string>& text);
std::optional<std::int64_t> bitRate(const std::optional<std::string>& text);

} // namespace brimvale
