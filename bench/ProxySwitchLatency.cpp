// How long the first proxy segment of a four-channel clip (mono streams of 400, 600, 800 and 1000 Hz)
// takes to build, and that switching CH2 off a few seconds in keeps the segment heard playing, muted live
// with no build. Clips: an HD H.264 transport stream and an 8200x8200 MJPEG AVI.
// Run by hand, on a quiet machine (taskset -c 0,1 for two cores): proxy_switch_latency [FOLDER]
// FOLDER keeps the clips between runs (default a new temporary folder, removed afterwards).

#include "media/ChildProcess.h"
#include "media/ToolLocator.h"
#include "preview/CameraCardPreviewStore.h"
#include "support/EventLoop.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace brimvale;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct BenchClip {
    const char* name;
    const char* picture;
    std::vector<std::string> videoCodec;
    double seconds;
};

bool makeClip(const fs::path& file, const BenchClip& clip) {
    const auto ffmpeg = ToolLocator().ffmpegPath();
    if (!ffmpeg) {
        return false;
    }
    const std::string length = std::to_string(clip.seconds);
    std::vector<std::string> arguments{
        "-hide_banner", "-loglevel", "error",
        "-nostdin",     "-y",        "-f",
        "lavfi",        "-i",        std::string(clip.picture) + ":d=" + length};
    for (const int tone : {400, 600, 800, 1000}) {
        arguments.insert(arguments.end(),
                         {"-f", "lavfi", "-i", "sine=r=48000:f=" + std::to_string(tone) + ":d=" + length});
    }
    arguments.insert(arguments.end(), {"-map", "0:v"});
    for (int i = 1; i <= 4; ++i) {
        arguments.insert(arguments.end(), {"-map", std::to_string(i) + ":a"});
    }
    arguments.insert(arguments.end(), clip.videoCodec.begin(), clip.videoCodec.end());
    arguments.insert(arguments.end(), {"-c:a", "mp2", "-ac", "1", file.string()});
    ChildProcessOptions options;
    options.timeout = 30min;
    return runChildProcess(*ffmpeg, arguments, options).succeeded();
}

const CameraCardClip* clipNamed(const CameraCardPreviewStore& store, const std::string& name) {
    for (const auto& clip : store.clips()) {
        if (clip.fileName == name) {
            return &clip;
        }
    }
    return nullptr;
}

void measure(const fs::path& card, const BenchClip& bench) {
    PreviewStoreOptions options = PreviewStoreOptions::standard();
    CameraCardPreviewStore store(options);
    store.load(card);
    // The clip plays once listed; the rest of its card's reading goes on meanwhile.
    if (!testsupport::processEventsUntil([&] { return clipNamed(store, bench.name) != nullptr; }, 5min)) {
        std::printf("%s: the card did not load\n", bench.name);
        return;
    }
    const CameraCardClip clip = *clipNamed(store, bench.name);
    store.selectClip(clip);
    QElapsedTimer build;
    build.start();
    store.togglePlayback();
    if (!testsupport::processEventsUntil([&] { return store.player() && !store.isPreparingPlayback(); },
                                         20min)) {
        std::printf("%s: the first segment was not built\n", bench.name);
        return;
    }
    std::printf("%s first segment (%.0f s) built in: %.2f s\n", bench.name, store.activeProxyDuration(),
                static_cast<double>(build.elapsed()) / 1000);
    if (!testsupport::processEventsUntil([&] { return store.playbackCurrentTime() >= 5; }, 60s)) {
        std::printf("%s: did not play to 5 s\n", bench.name);
        return;
    }
    // The switch mutes live: the segment heard plays on, and no build starts for it.
    const std::string heardKey = store.activePlaybackKey().value_or("");
    const double mutedAt = store.playbackCurrentTime();
    store.togglePreviewChannel(1);
    testsupport::processEventsUntil([] { return false; }, 1s);
    std::printf("%s CH2 switched off at %.2f s of the clip: segment heard %s, still playing: %s\n",
                bench.name, mutedAt, store.activePlaybackKey().value_or("") == heardKey ? "kept" : "changed",
                store.isPlaying() ? "yes" : "no");
    store.shutdown();
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("SDL_AUDIODRIVER", "disk", 0);
    ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
    // At about real time, so that the clip plays as it would to a listener.
    ::setenv("SDL_DISKAUDIODELAY", "21", 0);
    QGuiApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool keep = argc > 1;
    const fs::path folder =
        keep ? fs::path(argv[1])
             : fs::temp_directory_path() / ("proxy-switch-latency-" + std::to_string(::getpid()));
    const BenchClip clips[] = {
        {"HD.MTS",
         "testsrc2=s=1920x1080:r=25",
         {"-c:v", "libx264", "-preset", "veryfast", "-b:v", "25M"},
         60},
        {"HUGE.AVI", "testsrc2=s=8200x8200:r=5", {"-c:v", "mjpeg", "-q:v", "3"}, 20},
    };
    for (const auto& clip : clips) {
        // A folder named like a clip would be taken for one.
        const fs::path card = folder / ("CARD-" + fs::path(clip.name).stem().string());
        fs::create_directories(card);
        if (!fs::exists(card / clip.name) && !makeClip(card / clip.name, clip)) {
            std::printf("%s: could not be made\n", clip.name);
            continue;
        }
        measure(card, clip);
    }
    if (!keep) {
        fs::remove_all(folder);
    }
    return 0;
}
