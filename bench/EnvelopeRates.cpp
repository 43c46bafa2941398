// The envelope analysis's ffmpeg decode at the file's own rate against the low rates the analysis's
// windows are counted in (200 and 2000 samples per second): for a 10-minute clip with a 1 kHz tone on
// the left and pink noise on the right, prints as "key: value" lines the wall time, the bytes that cross
// the pipe and the loudest sample each channel reads, per rate.
// Run by hand, on a quiet machine: envelope_rates [FOLDER]
// FOLDER keeps the clip between runs (default a new temporary folder, removed afterwards).

#include "media/ChildProcess.h"
#include "media/ToolLocator.h"
#include "playback/FfmpegEnvelope.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

using namespace brimvale;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// These set the size to expect on the pipe: with 4-byte floats, 600 s of 2 channels is 230,400,000
// bytes at 48000 per second, 9,600,000 at 2000 and 960,000 at 200.
constexpr int clipSeconds = 600;
// The filter texts in makeClip spell out 48000 and two inputs themselves, so a change to this rate
// or to the channel count has to be made there too.
constexpr int sourceRate = 48000;
constexpr int channels = 2;

// Joins two generated mono sources into one stereo track. Their order decides the channels: the
// tone is input 0 and so channel 0, the noise channel 1, which is how main labels the peaks.
bool makeClip(const fs::path& clip, const fs::path& ffmpeg) {
    const std::string seconds = std::to_string(clipSeconds);
    return runChildProcess(ffmpeg, {"-hide_banner",
                                    "-loglevel",
                                    "error",
                                    "-nostdin",
                                    "-y",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "aevalsrc=0.4*sin(2*PI*1000*t):s=48000:d=" + seconds,
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "anoisesrc=c=pink:a=0.4:r=48000:d=" + seconds,
                                    "-filter_complex",
                                    "[0:a][1:a]join=inputs=2:channel_layout=stereo[a]",
                                    "-map",
                                    "[a]",
                                    "-c:a",
                                    "pcm_s24le",
                                    clip.string()})
        .succeeded();
}

// The figures of one decode. A byte count of 0 stands for failure.
struct Measured {
    double seconds = 0;
    std::size_t bytes = 0;
    // Parentheses give one zero per channel; braces would instead make a list holding the channel
    // count and a zero.
    std::vector<float> loudest = std::vector<float>(channels, 0.0F);
};

// Runs the envelope analysis's own ffmpeg arguments at the given rate and scans the output as it
// arrives, so the wall time includes starting ffmpeg and looking at every sample.
Measured decodeAt(const fs::path& clip, const fs::path& ffmpeg, int rate) {
    EnvelopeStream stream;
    stream.channels = channels;
    stream.decodedRate = rate;
    Measured measured;
    // Holds the bytes of a frame that is not yet whole, since a piece from the pipe can end
    // anywhere. A frame is 8 bytes: of a 20-byte piece, 16 are read and 4 wait here for the next
    // one.
    std::string pending;
    ChildProcessOptions run;
    run.standardOutputSink = [&](std::string_view bytes) {
        measured.bytes += bytes.size();
        pending.append(bytes);
        const std::size_t frames = pending.size() / (sizeof(float) * channels);
        for (std::size_t frame = 0; frame < frames; ++frame) {
            for (int channel = 0; channel < channels; ++channel) {
                float sample = 0;
                // Copied out because the bytes in the string need not be aligned for a float.
                std::memcpy(&sample, pending.data() + (frame * channels + channel) * sizeof(float),
                            sizeof sample);
                auto& loudest = measured.loudest[static_cast<std::size_t>(channel)];
                loudest = std::max(loudest, std::fabs(sample));
            }
        }
        // Drops only the whole frames just read; dropping the rest too would shift every later
        // sample.
        pending.erase(0, frames * channels * sizeof(float));
    };
    const auto start = Clock::now();
    const bool succeeded =
        runChildProcess(ffmpeg, envelopeAnalysisArguments(clip, stream, std::nullopt, std::nullopt), run)
            .succeeded();
    measured.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // ffmpeg may have delivered some output before failing, so the count is cleared to let main
    // recognize the failure.
    if (!succeeded) {
        measured.bytes = 0;
    }
    return measured;
}

} // namespace

int main(int argc, char** argv) {
    const bool temporary = argc <= 1;
    const fs::path folder =
        temporary ? fs::temp_directory_path() / ("brimvale-envelope-rates-" + std::to_string(::getpid()))
                  : fs::path(argv[1]);
    const auto ffmpeg = ToolLocator().ffmpegPath();
    if (!ffmpeg) {
        std::fprintf(stderr, "ffmpeg is not installed\n");
        return 1;
    }
    // With an error code the call does not throw; a folder that could not be made shows up when
    // the clip cannot be written.
    std::error_code error;
    fs::create_directories(folder, error);
    const fs::path clip = folder / "envelope-rates.wav";
    int status = 0;
    // A clip already in the folder is used as it stands, so after a change to its length or
    // content a kept one must be deleted by hand.
    if (!fs::exists(clip) && !makeClip(clip, *ffmpeg)) {
        std::fprintf(stderr, "the clip could not be made\n");
        status = 1;
    }
    for (const int rate : {sourceRate, 2000, 200}) {
        // Leaves the loop instead of returning, so the temporary folder is still removed below.
        if (status != 0) {
            break;
        }
        const Measured measured = decodeAt(clip, *ffmpeg, rate);
        if (measured.bytes == 0) {
            std::fprintf(stderr, "ffmpeg failed at %d per second\n", rate);
            status = 1;
            break;
        }
        std::printf("rate %d: wall seconds: %.2f\n", rate, measured.seconds);
        std::printf("rate %d: pipe bytes: %zu\n", rate, measured.bytes);
        // A rate of 2000 carries frequencies below 1000 Hz and a rate of 200 those below 100 Hz,
        // so the tone lies at or beyond the limit of both low rates. Comparing this peak with
        // 0.400 shows how much of it is left.
        std::printf("rate %d: loudest 1 kHz tone (source 0.400): %.3f\n", rate, measured.loudest[0]);
        std::printf("rate %d: loudest pink noise: %.3f\n", rate, measured.loudest[1]);
    }
    // A folder named on the command line is left alone, with its clip ready for the next run.
    if (temporary) {
        fs::remove_all(folder, error);
    }
    return status;
}
