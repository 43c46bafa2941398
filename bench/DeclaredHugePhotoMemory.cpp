// Makes the thumbnails of photos that declare a huge picture in a small file (a TIFF of 15000 x 15000 in
// one Deflate strip, 656 KB) with no desktop thumbnail service, and prints the resident memory at its
// peak as "key: value" lines. Run by hand, one process per figure:
// declared_huge_photo_memory report|catalog [PHOTOS] [SIDE]
// SIDE (default 15000) is the picture's declared width and height; PHOTOS (default 1) copies of the file are
// put in a new temporary folder, removed afterwards; "report" renders the PDF delivery report of that folder
// with thumbnails, "catalog" loads it in the media catalog and asks for every thumbnail.
#include "EventWait.h"
#include "ProcessMemory.h"
#include "media/ChildProcess.h"
#include "preview/CameraCardPreviewStore.h"
#include "report/DeliveryReportWriter.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using namespace brimvale;
namespace fs = std::filesystem;

const QString noBus = QStringLiteral("unix:path=/nonexistent/brimvale-no-bus");

using bench::statusMegabytes;
using bench::waitFor;

// The report with the thumbnails of its table: 0 when the document was made.
int renderReport(const fs::path& job, int photos) {
    DeliveryReportOptions options;
    options.thumbnailService.busAddress = noBus;
    DeliveryReportWriter writer(options);
    ReportMeta meta;
    meta.sourceRoot = job.parent_path() / "CARD";
    meta.destinationFolder = job;
    meta.verifiedFileCount = photos;
    meta.startedAt = std::chrono::system_clock::now();
    meta.finishedAt = meta.startedAt + std::chrono::seconds(1);
    const auto document = writer.renderPDFReport(meta, PdfReportSwitches{true, true, true}, {});
    return document ? 0 : -1;
}

// The catalog's thumbnails; the number of photos that got a picture.
int loadCatalog(const fs::path& card) {
    PreviewStoreOptions options = PreviewStoreOptions::standard();
    options.thumbnailService.busAddress = noBus;
    CameraCardPreviewStore store(options);
    store.load(card);
    waitFor([&] { return !store.isLoading(); }, 600'000);
    for (const auto& clip : store.clips()) {
        store.ensureThumbnail(clip);
    }
    waitFor(
        [&] {
            for (const auto& clip : store.clips()) {
                if (store.isThumbnailInFlight(clip.id)) {
                    return false;
                }
            }
            return true;
        },
        600'000);
    int pictures = 0;
    for (const auto& clip : store.clips()) {
        pictures += clip.thumbnail.isNull() ? 0 : 1;
    }
    store.shutdown();
    return pictures;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "report";
    const int photos = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const std::string side = argc > 3 ? argv[3] : "15000";
    const fs::path folder = fs::temp_directory_path() / ("brimvale-huge-photo-" + std::to_string(::getpid()));
    const fs::path job = folder / "JOB";
    fs::create_directories(job / "DCIM");
    const fs::path original = folder / "declared.tif";
    if (!runChildProcess(
             "/usr/bin/python3",
             {std::string(BRIMVALE_SCRIPTS_DIR) + "/make-declared-huge-tiff.py", original.string(), side})
             .succeeded()) {
        std::fprintf(stderr, "the photo could not be made\n");
        fs::remove_all(folder);
        return 2;
    }
    for (int i = 0; i < photos; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.TIF", i + 1);
        fs::copy_file(original, job / "DCIM" / name);
    }
    const double before = statusMegabytes("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    const int pictures = mode == "catalog" ? loadCatalog(job) : renderReport(job, photos);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("mode: %s\nphotos: %d of %sx%s\n%s: %d\n", mode.c_str(), photos, side.c_str(), side.c_str(),
                mode == "catalog" ? "pictures" : "report status", pictures);
    std::printf("resident before: %.0f MB\n", before);
    std::printf("resident at the peak: %.0f MB\n", statusMegabytes("VmHWM"));
    std::printf("seconds: %.1f\n", seconds);
    fs::remove_all(folder);
    return 0;
}
