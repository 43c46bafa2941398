#pragma once

#include "media/FfprobeRunner.h"
#include "playback/AudioMeterEnvelope.h"
#include "playback/ChannelPlan.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brimvale {

struct EnvelopeAnalysisOptions {
    // Finds ffmpeg and ffprobe and bounds the probes.
    FfprobeOptions probe;
    // The folder being previewed: a link is followed only to a regular file beneath it. Empty: the
    // file's own folder.
    std::filesystem::path scope;
    // A decode of a long clip takes seconds; this only ends a hung one.
    std::chrono::milliseconds timeout{std::chrono::minutes(10)};
    // Asked while ffmpeg works; true stops it and the analysis gives nothing.
    std::function<bool()> shouldStop;
};

// How ffmpeg delivers a file's sound to the analysis.
struct EnvelopeStream {
    // Mono streams merged in stream order, or the first stream mixed to `channels`.
    bool merged = false;
    int channels = 1;
    // The rate the samples arrive at: the file's own, so that no frequency is filtered out.
    int decodedRate = 48000;

    bool operator==(const EnvelopeStream&) const = default;
};

// The stream for a plan and a channel limit: merged mono streams, else the first stream's channels
// (2 when the plan knows none), at most `maxChannels`.
EnvelopeStream envelopeStreamFor(const ChannelPlan& plan, int maxChannels);

// Frames per window at the decoded rate for windows of `windowFrames` at `sampleRate` (at least 10
// frames at at least 50 per second): the window lasts as long, the peaks see every sample.
std::size_t envelopeWindowFrames(int sampleRate, int windowFrames, int decodedRate);

std::vector<std::string> envelopeAnalysisArguments(const std::filesystem::path& file,
                                                   const EnvelopeStream& stream,
                                                   std::optional<double> startSeconds,
                                                   std::optional<double> durationSeconds);

// Peaks of a file's sound decoded by ffmpeg, in windows lasting `windowFrames` / `sampleRate` seconds,
// optionally over a time range, reporting partial envelopes every 24 windows on the calling thread.
// Nothing without ffmpeg, audio or sound above the silence threshold, or when ffmpeg fails.
std::optional<AudioMeterEnvelope> analyzeAudioEnvelopeWithFFmpeg(
    const std::filesystem::path& file, int maxChannels, int sampleRate, int windowFrames,
    std::optional<double> startSeconds, std::optional<double> durationSeconds,
    const std::function<void(const AudioMeterEnvelope&)>& progress, const EnvelopeAnalysisOptions& options);

} // namespace brimvale
