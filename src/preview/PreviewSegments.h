#pragma once

#include "playback/ChannelPlan.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brimvale {

// One stretch of a clip's chunk grid, as a proxy segment covers it.
struct PreviewChunk {
    double start = 0;
    double length = 0;

    bool operator==(const PreviewChunk&) const = default;
};

// The channels a playback carries: a proxy keeps every planned channel and the player's switches mute
// them live, so its key's signature names them all on, whatever the switches, and a file serves every
// selection.
struct PreviewChannelChoice {
    ChannelPlan plan;
    std::string signature;

    bool operator==(const PreviewChannelChoice&) const = default;
};

// The choice over the plan; a plan without channels (ffprobe gave no answer) counts as two channels.
PreviewChannelChoice makePreviewChannelChoice(ChannelPlan plan);

// Clip seconds within half a second of the end count as the end: nothing shorter is built on its own.
inline constexpr double previewTailSeconds = 0.5;

// The longest stretch of a clip one proxy segment covers.
inline constexpr double previewLongestChunkSeconds = 30;

// The grid a clip is cut at: its duration limited to 8 to `longestChunk` seconds, or `longestChunk` when
// it is not known.
double previewChunkDuration(std::optional<double> duration, double longestChunk = previewLongestChunkSeconds);

// The chunk that holds `seconds`: from a grid point to the next or the clip's end, at least three
// seconds long. A remainder shorter than half a second joins the chunk before it so that it is played.
PreviewChunk previewChunkAt(double seconds, double chunkDuration, std::optional<double> duration);

// The chunk after the one starting at `chunkStart`, or nothing when the clip ends first. An estimated
// duration stops the chain but leaves the segment a whole chunk long.
std::optional<PreviewChunk> nextPreviewChunk(double chunkStart, double chunkDuration,
                                             std::optional<double> duration, bool durationIsEstimate);

// The grid point after the chunk starting at `chunkStart`.
double nextPreviewChunkStart(double chunkStart, double chunkDuration);

// "<clip id>#ch<signature>#t<whole seconds of the chunk start>".
std::string previewSegmentPlaybackKey(const std::string& clipID, const std::string& channelSignature,
                                      double chunkStart);

// "mm:ss" below an hour, "h:mm:ss" from then on; negative and non-finite seconds read as 0.
std::string playbackTimeLabel(double seconds);

// The extensions the in-process player is tried on: .mov, .mp4 and .m4v in any case.
bool hasNativePlaybackExtension(const std::filesystem::path& file);

// A .mov, .mp4 or .m4v file that the in-process decoder opens within `budget` and whose picture it can
// decode.
bool isNativePlaybackFile(const std::filesystem::path& file, std::chrono::milliseconds budget);

} // namespace brimvale
