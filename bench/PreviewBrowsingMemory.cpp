// Browses a card of 12-megapixel photos end to end in the Media Preview window's clip browser and prints,
// as "key: value" lines, the resident memory at its peak and at the end. Run by hand:
// preview_browsing_memory [PHOTOS] [FOLDER]
// Makes one 4000x3000 JPEG with ffmpeg and links it PHOTOS times (default 2000) into FOLDER/DCIM/100TEST
// (default a new temporary folder, removed afterwards). Each page of the grid is shown until its
// thumbnails are there.

#include "EventWait.h"
#include "ProcessMemory.h"
#include "media/ChildProcess.h"
#include "media/ToolLocator.h"
#include "preview/CameraCardPreviewStore.h"
#include "preview/ClipBrowser.h"

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using namespace brimvale;
namespace fs = std::filesystem;

using bench::statusMegabytes;
using bench::waitFor;

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const int photos = argc > 1 ? std::atoi(argv[1]) : 2000;
    const bool temporary = argc <= 2;
    const fs::path folder =
        temporary ? fs::temp_directory_path() / ("brimvale-preview-memory-" + std::to_string(::getpid()))
                  : fs::path(argv[2]);
    const fs::path card = folder / "card";
    fs::create_directories(card / "DCIM/100TEST");
    const fs::path original = folder / "original.jpg";
    const auto ffmpeg = ToolLocator().ffmpegPath();
    if (!ffmpeg || !runChildProcess(*ffmpeg, {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f",
                                              "lavfi", "-i", "testsrc2=s=4000x3000:d=1", "-frames:v", "1",
                                              "-q:v", "3", original.string()})
                        .succeeded()) {
        std::fprintf(stderr, "ffmpeg could not make the photo\n");
        return 2;
    }
    for (int i = 0; i < photos; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "DSC%05d.JPG", i + 1);
        std::error_code error;
        fs::create_hard_link(original, card / "DCIM/100TEST" / name, error);
        if (error) {
            fs::copy_file(original, card / "DCIM/100TEST" / name, fs::copy_options::overwrite_existing);
        }
    }
    const double before = statusMegabytes("VmRSS");

    CameraCardPreviewStore store;
    ClipBrowser browser(store);
    browser.resize(740, 860);
    browser.show();
    const auto start = std::chrono::steady_clock::now();
    store.load(card);
    waitFor([&] { return !store.isLoading(); }, 3'600'000);
    QListView* grid = browser.gridView();
    QScrollBar* bar = grid->verticalScrollBar();
    int pages = 0;
    int missing = 0;
    for (int value = 0;; value = std::min(bar->maximum(), value + bar->pageStep())) {
        bar->setValue(value);
        // The page's thumbnails, or a minute at most for a page.
        const bool shown = waitFor(
            [&] {
                const QRect visible = grid->viewport()->rect();
                for (int row = 0; row < static_cast<int>(store.clips().size()); ++row) {
                    if (grid->visualRect(grid->model()->index(row, 0)).intersects(visible) &&
                        store.clips()[static_cast<std::size_t>(row)].thumbnail.isNull()) {
                        return false;
                    }
                }
                return true;
            },
            60'000);
        missing += shown ? 0 : 1;
        ++pages;
        if (value >= bar->maximum()) {
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("photos: %zu\n", store.clips().size());
    std::printf("pages browsed: %d (%d without all their thumbnails)\n", pages, missing);
    std::printf("resident before loading: %.0f MB\n", before);
    std::printf("resident at the end: %.0f MB\n", statusMegabytes("VmRSS"));
    std::printf("resident at the peak: %.0f MB\n", statusMegabytes("VmHWM"));
    std::printf("browsing took: %.1f s\n", seconds);
    if (temporary) {
        fs::remove_all(folder);
    }
    return 0;
}
