/*
 * Cuts a clip into a grid of chunks and names the segments that cover them. previewChunkDuration
 * fixes the grid step, previewChunkAt finds the chunk for a position and nextPreviewChunk goes on
 * from its start, so both need the same step. The remaining functions build playback keys and time
 * labels and test whether the in-process decoder can show a file.
 */
#include "preview/PreviewSegments.h"

#include "playback/ChannelMute.h"
#include "playback/MediaDecoder.h"
#include "playback/MediaPlayer.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brimvale {

namespace {

constexpr double shortestChunk = 8;
constexpr double shortestSegment = 3;

bool known(std::optional<double> duration) {
    return duration && std::isfinite(*duration) && *duration > 0;
}

// Rounds down to a multiple of the step: 47.3 with a step of 30 gives 30. Writing the test as !(x
// > 0) also turns away a NaN step.
double gridPoint(double seconds, double chunkDuration) {
    if (!(chunkDuration > 0) || !std::isfinite(seconds)) {
        return 0;
    }
    return std::max(0.0, std::floor(std::max(seconds, 0.0) / chunkDuration) * chunkDuration);
}

double segmentLength(double start, double chunkDuration, std::optional<double> duration) {
    if (!known(duration)) {
        return chunkDuration;
    }
    // The minimum may carry a segment past the clip's end: 2 seconds left still give a length of
    // 3.
    const double length = std::max(std::min(*duration - start, chunkDuration), shortestSegment);
    const double rest = *duration - (start + length);
    // A short remainder is added to this segment: with 60.3 seconds, start 30 and step 30, the 0.3
    // left over makes the length 30.3.
    return rest > 0 && rest < previewTailSeconds ? *duration - start : length;
}

} // namespace

PreviewChannelChoice makePreviewChannelChoice(ChannelPlan plan) {
    if (plan.channels < 1) {
        plan.mapping = ChannelPlan::Mapping::firstStream;
        plan.channels = 2;
    }
    std::string signature = channelSignature({}, plan.channels);
    return {std::move(plan), std::move(signature)};
}

double previewChunkDuration(std::optional<double> duration, double longestChunk) {
    // std::clamp needs a low bound no greater than its high one, hence the min for a longestChunk
    // under 8. With the default, 5 gives 8, 20 stays 20 and 100 gives 30.
    return known(duration) ? std::clamp(*duration, std::min(shortestChunk, longestChunk), longestChunk)
                           : longestChunk;
}

PreviewChunk previewChunkAt(double seconds, double chunkDuration, std::optional<double> duration) {
    double start = gridPoint(seconds, chunkDuration);
    if (known(duration) && start > 0 && *duration - start < previewTailSeconds) {
        // In a 60.3 second clip, 60.1 falls on grid point 60 with 0.3 left, so the chunk at 30 is
        // returned instead.
        start = std::max(0.0, start - chunkDuration);
    }
    return {start, segmentLength(start, chunkDuration, duration)};
}

std::optional<PreviewChunk> nextPreviewChunk(double chunkStart, double chunkDuration,
                                             std::optional<double> duration, bool durationIsEstimate) {
    if (!known(duration)) {
        return std::nullopt;
    }
    const double next = nextPreviewChunkStart(chunkStart, chunkDuration);
    if (next >= *duration - previewTailSeconds) {
        return std::nullopt;
    }
    // With 65 seconds and a step of 30, the chunk after 30 starts at 60 and is 5 long, or 30 when
    // the duration is an estimate.
    return PreviewChunk{next,
                        durationIsEstimate ? chunkDuration : segmentLength(next, chunkDuration, duration)};
}

double nextPreviewChunkStart(double chunkStart, double chunkDuration) {
    // The extra 0.01 keeps a sum that lands just below a grid point through floating-point error
    // from rounding down to the current chunk.
    return gridPoint(chunkStart + chunkDuration + 0.01, chunkDuration);
}

std::string previewSegmentPlaybackKey(const std::string& clipID, const std::string& channelSignature,
                                      double chunkStart) {
    const double whole = std::isfinite(chunkStart) ? std::floor(std::max(chunkStart, 0.0)) : 0;
    return clipID + "#ch" + channelSignature + "#t" + std::to_string(static_cast<long long>(whole));
}

std::string playbackTimeLabel(double seconds) {
    // Beyond this an integer conversion would overflow; no clip is that long.
    constexpr double longest = 1e12;
    // Seconds are floored here, not rounded as in timeFormatter: 65.9 reads "01:05".
    const long long s =
        std::isfinite(seconds) ? static_cast<long long>(std::clamp(std::floor(seconds), 0.0, longest)) : 0;
    char text[48];
    if (s < 3600) {
        std::snprintf(text, sizeof text, "%02lld:%02lld", s % 3600 / 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s % 3600 / 60, s % 60);
    }
    return text;
}

bool hasNativePlaybackExtension(const std::filesystem::path& file) {
    const QString extension = QString::fromStdString(file.extension().string()).toLower();
    return extension == ".mov" || extension == ".mp4" || extension == ".m4v";
}

bool isNativePlaybackFile(const std::filesystem::path& file, std::chrono::milliseconds budget) {
    if (!hasNativePlaybackExtension(file)) {
        return false;
    }
    const auto decoder = MediaDecoder::open(file, MediaPlayer::sampleRate, budget);
    return decoder && decoder->hasVideo();
}

} // namespace brimvale
