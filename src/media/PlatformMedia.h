#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brimvale {

// The first video track as the in-process reader sees it.
struct PlatformVideoTrack {
    // The nominal rate, kept in single precision as the track states it.
    std::optional<float> nominalFrameRate;
    // The displayed size: a quarter-turned track gives its width and height swapped.
    int displayWidth = 0;
    int displayHeight = 0;
    // The sample description's four-character code, most significant byte first; absent when the
    // container names none (MXF, MPEG-TS) or its bytes are not printable.
    std::optional<std::uint32_t> codecCode;
};

// One format description of the first audio track.
struct PlatformAudioFormat {
    double sampleRate = 0;
    // 0 for compressed audio.
    int bitsPerChannel = 0;
    int channels = 0;
};

struct PlatformMediaInfo {
    std::optional<double> duration;
    std::optional<PlatformVideoTrack> video;
    // Empty without an audio track.
    std::vector<PlatformAudioFormat> audioFormats;
    // The container's metadata items, key and value, in the order the reader gives them.
    std::vector<std::pair<std::string, std::string>> metadata;
};

// The in-process media pass over a local regular file, bounded by a time budget and the caller's stop.
// Nothing when the file cannot be opened as a whitelisted container.
std::optional<PlatformMediaInfo>
readPlatformMedia(const std::filesystem::path& file,
                  std::chrono::milliseconds timeBudget = std::chrono::seconds(10),
                  const std::function<bool()>& shouldStop = {});

} // namespace brimvale
