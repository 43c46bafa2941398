// Loads a card of small camera clips into the media catalog and prints, as "key: value" lines, the wall
// time until the placeholder catalog is published and until every clip is enriched. Run by hand:
// preview_catalog [CLIPS] [FOLDER]
// Makes CLIPS (default 500) copies of one short H.264 + PCM clip with ffmpeg in FOLDER/DCIM/100TEST
// (default a new temporary folder, removed afterwards).

#include "BenchClip.h"
#include "media/ChildProcess.h"
#include "preview/CameraCardPreviewStore.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using namespace brimvale;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int clips = argc > 1 ? std::atoi(argv[1]) : 500;
    const bool temporary = argc <= 2;
    const fs::path folder =
        temporary ? fs::temp_directory_path() / ("brimvale-preview-catalog-" + std::to_string(::getpid()))
                  : fs::path(argv[2]);
    const fs::path card = folder / "card";
    fs::create_directories(card / "DCIM/100TEST");
    const fs::path original = folder / "original.mov";
    if (!bench::makeBenchClip(original)) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 2;
    }
    for (int i = 0; i < clips; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "C%04d.MOV", i + 1);
        fs::copy_file(original, card / "DCIM/100TEST" / name, fs::copy_options::overwrite_existing);
    }

    CameraCardPreviewStore store;
    double published = -1;
    const auto start = Clock::now();
    QObject::connect(&store, &CameraCardPreviewStore::clipsChanged, &store, [&] {
        if (published < 0 && !store.clips().empty()) {
            published = secondsSince(start);
        }
    });
    store.load(card);
    while (store.isLoading()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    const double enriched = secondsSince(start);
    std::printf("clips: %zu\n", store.clips().size());
    std::printf("catalog published: %.3f s\n", published);
    std::printf("fully enriched: %.2f s (%.1f ms per clip)\n", enriched, 1000 * enriched / clips);
    std::printf("first clip: %s, %s, timecode %s\n", store.clips().front().formatText.c_str(),
                store.clips().front().resolutionText.value_or("-").c_str(),
                store.clips().front().startTimecode.value_or("-").c_str());
    if (temporary) {
        fs::remove_all(folder);
    }
    return 0;
}
