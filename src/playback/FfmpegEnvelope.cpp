/*
 * Decodes a file's sound in a child ffmpeg process and boils it down to peaks per channel and
 * window. The analysis admits the file, probes its channel plan, derives the stream and window
 * length from it, and then feeds ffmpeg's raw float output through a sink into the peak windows.
 * The EnvelopeStream ties both ends together: its channels and rate go into ffmpeg's arguments and
 * into the sink's byte arithmetic, so the two must change together. Partial envelopes go out while
 * ffmpeg runs; the final one needs a successful exit and audible sound.
 */
#include "playback/FfmpegEnvelope.h"

#include "engine/SourcePreviewMediaKind.h"
#include "media/ChildProcess.h"
#include "media/MediaProbe.h"
#include "media/MediaToolInput.h"
#include "playback/ChannelMute.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace brimvale {

namespace {

static_assert(std::endian::native == std::endian::little, "ffmpeg's f32le samples are read as they are");

constexpr int lowestRate = 50;
constexpr int shortestWindow = 10;
constexpr std::size_t reportEvery = 24;
constexpr int fallbackDecodedRate = 48000;

int reportRate(int sampleRate) {
    return sampleRate > lowestRate ? sampleRate : lowestRate;
}

} // namespace

EnvelopeStream envelopeStreamFor(const ChannelPlan& plan, int maxChannels) {
    EnvelopeStream stream;
    stream.decodedRate = plan.sampleRate.value_or(fallbackDecodedRate);
    if (plan.mapping == ChannelPlan::Mapping::joinedMonoStreams) {
        stream.merged = true;
        // With four joined streams and a limit of 2, only the first two are merged. The outer
        // maximum keeps one channel even for a limit of 0.
        stream.channels = std::max(1, std::min(plan.channels, maxChannels));
        return stream;
    }
    const int channels = plan.channels > 0 ? plan.channels : 2;
    stream.channels = std::max(1, std::min(channels, maxChannels));
    return stream;
}

std::size_t envelopeWindowFrames(int sampleRate, int windowFrames, int decodedRate) {
    // For example, 10 frames at 50 per second last 0.2 s, which at a decoded rate of 48000 is 10 *
    // 48000 / 50 = 9600 frames.
    const double frames = static_cast<double>(std::max(windowFrames, shortestWindow)) *
                          static_cast<double>(std::max(decodedRate, 1)) / reportRate(sampleRate);
    return static_cast<std::size_t>(std::max(1.0, std::round(frames)));
}

std::vector<std::string> envelopeAnalysisArguments(const std::filesystem::path& file,
                                                   const EnvelopeStream& stream,
                                                   std::optional<double> startSeconds,
                                                   std::optional<double> durationSeconds) {
    std::vector<std::string> arguments{"-hide_banner", "-loglevel", "error"};
    // The order of the arguments matters to ffmpeg: "-ss" ahead of the input seeks in the input,
    // while "-t" after it limits the output.
    if (startSeconds && *startSeconds > 0) {
        arguments.insert(arguments.end(), {"-ss", fixedDecimal(*startSeconds, 3)});
    }
    for (auto& argument : localInputArguments(file)) {
        arguments.push_back(std::move(argument));
    }
    if (durationSeconds && *durationSeconds > 0) {
        arguments.insert(arguments.end(), {"-t", fixedDecimal(*durationSeconds, 3)});
    }
    arguments.push_back("-vn");
    if (stream.merged) {
        // Two streams give "[0:a:0][0:a:1]amerge=inputs=2[aout]".
        std::string graph;
        for (int i = 0; i < stream.channels; ++i) {
            graph += "[0:a:" + std::to_string(i) + "]";
        }
        graph += "amerge=inputs=" + std::to_string(stream.channels) + "[aout]";
        arguments.insert(arguments.end(), {"-filter_complex", graph, "-map", "[aout]"});
    } else {
        arguments.insert(arguments.end(), {"-map", "0:a:0?", "-ac", std::to_string(stream.channels)});
    }
    arguments.insert(arguments.end(), {"-ar", std::to_string(stream.decodedRate), "-f", "f32le", "pipe:1"});
    return arguments;
}

std::optional<AudioMeterEnvelope> analyzeAudioEnvelopeWithFFmpeg(
    const std::filesystem::path& file, int maxChannels, int sampleRate, int windowFrames,
    std::optional<double> startSeconds, std::optional<double> durationSeconds,
    const std::function<void(const AudioMeterEnvelope&)>& progress, const EnvelopeAnalysisOptions& options) {
    const auto ffmpeg = options.probe.tools.ffmpegPath();
    if (!ffmpeg || maxChannels < 1) {
        return std::nullopt;
    }
    const auto source = options.scope.empty() ? admitMediaInput(file) : admitMediaInput(file, options.scope);
    if (!source) {
        return std::nullopt;
    }
    const EnvelopeStream stream = envelopeStreamFor(probeChannelPlan(*source, options.probe), maxChannels);
    // The length in seconds that the envelopes state: the asked range, else the probed duration,
    // or 0 when that is unknown.
    double expected = 0;
    if (durationSeconds) {
        expected = *durationSeconds;
    } else {
        MediaProbeOptions probe{
            options.probe, options.scope.empty() ? source->parent_path() : options.scope, {}};
        expected =
            probeMediaMetadataWithFFprobe(*source, SourcePreviewMediaKind::video, probe).duration.value_or(0);
    }
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(stream.channels);
    const std::size_t windowLength = envelopeWindowFrames(sampleRate, windowFrames, stream.decodedRate);
    // Taken from the rounded window length, so the time covered by a partial report does not drift
    // from the frames counted.
    const double windowSeconds = static_cast<double>(windowLength) / stream.decodedRate;

    PeakWindows windows(stream.channels, windowLength);
    std::string pending;
    std::vector<float> samples;
    std::size_t nextReport = reportEvery;
    ChildProcessOptions run;
    run.timeout = options.timeout;
    run.shouldCancel = options.shouldStop;
    run.standardOutputSink = [&](std::string_view bytes) {
        // A chunk from the pipe can end inside a frame. With two channels a frame is 8 bytes, so a
        // chunk of 20 bytes gives two frames and leaves 4 bytes waiting for the next chunk.
        pending.append(bytes);
        const std::size_t frames = pending.size() / frameBytes;
        if (frames == 0) {
            return;
        }
        samples.resize(frames * static_cast<std::size_t>(stream.channels));
        // Copied rather than cast, because the bytes of a string need not be aligned for floats.
        std::memcpy(samples.data(), pending.data(), frames * frameBytes);
        pending.erase(0, frames * frameBytes);
        // Window by window, so a partial report covers exactly the windows of its mark.
        for (std::size_t done = 0; done < frames;) {
            const std::size_t slice = std::min(frames - done, windows.framesToWindowEnd());
            windows.addFrames(samples.data() + done * static_cast<std::size_t>(stream.channels), slice,
                              stream.channels);
            done += slice;
            if (progress && windows.windowCount() >= nextReport) {
                nextReport += reportEvery;
                const double covered = static_cast<double>(windows.windowCount()) * windowSeconds;
                // The last window can reach past the end of the sound, so the covered time is
                // capped at the expected length.
                progress(AudioMeterEnvelope{std::min(covered, expected), windows.lists()});
            }
        }
    };
    const auto result = runChildProcess(
        *ffmpeg, envelopeAnalysisArguments(*source, stream, startSeconds, durationSeconds), run);
    // Partial reports may already have gone out by now; a caller must be ready for nothing to
    // follow them.
    if (!result.succeeded()) {
        return std::nullopt;
    }
    auto lists = windows.finish();
    if (lists.empty() || lists.front().empty() || !hasAudibleValue(lists)) {
        return std::nullopt;
    }
    return AudioMeterEnvelope{expected, std::move(lists)};
}

} // namespace brimvale
