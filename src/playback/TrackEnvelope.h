#pragma once

#include "playback/AudioMeterEnvelope.h"
#include "playback/FfmpegEnvelope.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace brimvale {

// Window of the in-process reading, in frames at each stream's own rate.
inline constexpr std::size_t trackEnvelopeWindowFrames = 512;

// The in-process reading of every audio stream of a file, in stream order.
struct TrackEnvelopes {
    // Per stream: the lists of its first channels (at most `maxChannels`), empty when it decodes nothing.
    std::vector<std::vector<std::vector<float>>> tracks;
    // The file's duration in seconds, 0 when unknown.
    double duration = 0;
};

// Decodes every audio stream in process at its own rate, each channel's peaks in windows of 512 frames.
// Nothing when the file cannot be opened or has no audio stream.
std::optional<TrackEnvelopes> analyzeAudioTrackEnvelopes(const std::filesystem::path& file, int maxChannels,
                                                         const EnvelopeAnalysisOptions& options);

// The whole file: the channels of its streams one after another (the numbering the live mute uses), at
// most `maxChannels`, shorter lists padded with their last value; ffmpeg's reading (2000 per second,
// 500-frame windows) when the in-process one finds no audio, no values, or only silence.
std::optional<AudioMeterEnvelope> analyzeAudioEnvelope(const std::filesystem::path& file, int maxChannels,
                                                       const EnvelopeAnalysisOptions& options);

// The joining and padding of analyzeAudioEnvelope, on streams already read.
std::vector<std::vector<float>> joinTrackChannels(const std::vector<std::vector<std::vector<float>>>& tracks,
                                                  int maxChannels);

} // namespace brimvale
