// Plays a 3840x2160 30p H.264 clip with a steady 1 kHz tone natively for 8 s through SDL's disk audio
// driver (which takes sound at real-time pace) and prints, as "key: value" lines, clip seconds per wall
// second, pictures shown per second and the tone's level per quarter second against the source's.
// Run by hand, on a quiet machine: player_realtime [FOLDER] [WIDTHxHEIGHT]
// FOLDER keeps the clip between runs (default a new temporary folder, removed afterwards); the size is
// the surface the pictures are shown on (default 1280x720).

#include "media/ChildProcess.h"
#include "media/ToolLocator.h"
#include "playback/MediaPlayer.h"

#include <QImage>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace brimvale;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double toneAmplitude = 0.25;
constexpr double toneFrequency = 1000;
constexpr int rate = 48000;
constexpr double playSeconds = 8;

bool makeClip(const fs::path& clip) {
    const auto ffmpeg = ToolLocator().ffmpegPath();
    if (!ffmpeg) {
        return false;
    }
    const std::string tone =
        std::to_string(toneAmplitude) + "*sin(2*PI*" + std::to_string(toneFrequency) + "*t)";
    const std::vector<std::string> arguments{"-hide_banner",
                                             "-loglevel",
                                             "error",
                                             "-nostdin",
                                             "-y",
                                             "-f",
                                             "lavfi",
                                             "-i",
                                             "testsrc2=s=3840x2160:r=30:d=10",
                                             "-f",
                                             "lavfi",
                                             "-i",
                                             "aevalsrc=" + tone + "|" + tone + ":s=48000:d=10",
                                             "-c:v",
                                             "libx264",
                                             "-preset",
                                             "veryfast",
                                             "-crf",
                                             "18",
                                             "-pix_fmt",
                                             "yuv420p",
                                             "-c:a",
                                             "pcm_s16le",
                                             clip.string()};
    ChildProcessOptions options;
    options.timeout = std::chrono::minutes(10);
    return runChildProcess(*ffmpeg, arguments, options).succeeded();
}

std::vector<float> readFloats(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The tone's amplitude in the left channel of `count` stereo frames from `begin`.
double blockLevel(const std::vector<float>& stereo, std::size_t begin, std::size_t count) {
    const double w = 2 * std::numbers::pi * toneFrequency / rate;
    double re = 0;
    double im = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const double v = stereo[(begin + k) * 2];
        re += v * std::cos(w * static_cast<double>(k));
        im -= v * std::sin(w * static_cast<double>(k));
    }
    return 2 * std::hypot(re, im) / static_cast<double>(count);
}

} // namespace

int main(int argc, char** argv) {
    const bool temporary = argc <= 1;
    const fs::path folder =
        temporary ? fs::temp_directory_path() / ("brimvale-player-realtime-" + std::to_string(::getpid()))
                  : fs::path(argv[1]);
    QSize surface(1280, 720);
    if (argc > 2 && std::sscanf(argv[2], "%dx%d", &surface.rwidth(), &surface.rheight()) != 2) {
        std::fprintf(stderr, "size as WIDTHxHEIGHT\n");
        return 2;
    }
    fs::create_directories(folder);
    const fs::path clip = folder / "uhd30.mov";
    if (!fs::exists(clip) && !makeClip(clip)) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 2;
    }
    const fs::path recording = folder / "played.f32";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", recording.c_str(), 1);

    double clipSeconds = 0;
    double clipSecondsAtOne = -1;
    int shown = 0;
    {
        AudioChannelMaskState mask;
        auto opening = MediaPlayer::open({clip, true}, mask);
        if (!opening.player) {
            std::fprintf(stderr, "the player could not open the clip: %s\n", opening.error.c_str());
            return 1;
        }
        auto& player = *opening.player;
        player.setPictureSize(surface);
        qint64 lastKey = 0;
        const auto start = Clock::now();
        player.play();
        // As the preview surface does: a look at the picture every 16 ms.
        while (Clock::now() - start < std::chrono::duration<double>(playSeconds)) {
            const QImage picture = player.currentPicture();
            if (!picture.isNull() && picture.cacheKey() != lastKey) {
                lastKey = picture.cacheKey();
                ++shown;
            }
            if (clipSecondsAtOne < 0 && Clock::now() - start >= std::chrono::seconds(1)) {
                clipSecondsAtOne = player.currentTime();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        clipSeconds = player.currentTime();
    }
    const auto stereo = readFloats(recording);
    if (temporary) {
        std::error_code error;
        fs::remove_all(folder, error);
    }
    std::printf("surface: %dx%d\n", surface.width(), surface.height());
    std::printf("clip seconds per wall second: %.3f\n", clipSeconds / playSeconds);
    // Without the start, where the device waits for the first quarter second of sound.
    std::printf("clip seconds per wall second after the first second: %.3f\n",
                (clipSeconds - clipSecondsAtOne) / (playSeconds - 1));
    std::printf("pictures shown per second: %.1f\n", shown / playSeconds);
    // SDL's disk driver sleeps a whole buffer after each write, so on a busy machine it takes sound slower
    // than real time: the player cannot be ahead of it.
    std::printf("sound taken by the device per wall second: %.3f\n",
                static_cast<double>(stereo.size() / 2) / rate / playSeconds);

    // From the first sound to the point reached; the device's silence before the first sound is startup.
    std::size_t first = 0;
    while (first * 2 < stereo.size() && std::abs(stereo[first * 2]) < 1e-4f) {
        ++first;
    }
    const std::size_t quarter = rate / 4;
    const std::size_t frames = stereo.size() / 2;
    const std::size_t heard =
        std::min(frames - std::min(first, frames), static_cast<std::size_t>(clipSeconds * rate));
    double worst = 0;
    std::printf("tone level per quarter second (dB from the source):");
    for (std::size_t begin = first; begin + quarter <= first + heard; begin += quarter) {
        const double decibels =
            20 * std::log10(std::max(blockLevel(stereo, begin, quarter), 1e-9) / toneAmplitude);
        worst = std::max(worst, std::abs(decibels));
        std::printf(" %.2f", decibels);
    }
    // Silence inside the played span: runs of zero frames longer than a millisecond.
    std::size_t gaps = 0;
    std::size_t run = 0;
    for (std::size_t i = first; i < first + heard; ++i) {
        if (stereo[i * 2] == 0.0f && stereo[i * 2 + 1] == 0.0f) {
            if (++run == static_cast<std::size_t>(rate / 1000)) {
                ++gaps;
            }
        } else {
            run = 0;
        }
    }
    std::printf("\nworst quarter: %.2f dB\nsilent gaps: %zu\n", worst, gaps);
    return 0;
}
