// Renders the PDF delivery report of a job folder of camera clips and prints the wall time and the
// document's size as "key: value" lines. Run by hand: delivery_report [CLIPS] [OUTPUT.pdf]
// Makes CLIPS (default 500) copies of one short H.264 clip with ffmpeg in a new temporary folder, then
// renders the report twice with every switch on: a first pass that probes and thumbnails every clip, and
// a second pass whose rows come from the metadata cache (thumbnails are made again). The first pass's
// document is written to OUTPUT.pdf when given.

#include "BenchClip.h"
#include "media/ChildProcess.h"
#include "media/ToolLocator.h"
#include "report/DeliveryReportWriter.h"

#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace brimvale;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    const int clips = argc > 1 ? std::atoi(argv[1]) : 500;
    std::string pattern = (fs::temp_directory_path() / "brimvale-report-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;
    const fs::path job = folder / "JOB";
    fs::create_directories(job / "CLIPS");
    const fs::path first = job / "CLIPS" / "C0001.MP4";
    if (!bench::makeBenchClip(first, false)) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        fs::remove_all(folder);
        return 1;
    }
    for (int index = 2; index <= clips; ++index) {
        char name[32];
        std::snprintf(name, sizeof name, "C%04d.MP4", index);
        fs::copy_file(first, job / "CLIPS" / name);
    }

    ReportMeta meta;
    meta.sourceRoot = folder / "CARD";
    meta.destinationFolder = job;
    meta.verifiedFileCount = clips;
    meta.totalBytes = static_cast<std::int64_t>(fs::file_size(first)) * clips;
    meta.checksumMode = ChecksumMode::md5;
    meta.verificationPerformed = true;
    meta.startedAt = std::chrono::system_clock::now();
    meta.finishedAt = meta.startedAt + std::chrono::seconds(60);
    const PdfReportSwitches switches{true, true, true};

    std::printf("clips: %d\n", clips);
    DeliveryReportWriter writer;
    for (const char* pass : {"first", "cached"}) {
        const auto start = Clock::now();
        const auto document = writer.renderPDFReport(meta, switches, {});
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!document) {
            std::fprintf(stderr, "the report was stopped\n");
            break;
        }
        std::printf("%s_pass_seconds: %.2f\n%s_pass_bytes: %zu\n", pass, seconds, pass, document->size());
        if (argc > 2 && std::string(pass) == "first") {
            std::ofstream(argv[2], std::ios::binary) << *document;
        }
    }
    fs::remove_all(folder);
    return 0;
}
