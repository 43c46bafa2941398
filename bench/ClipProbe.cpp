// Probes a folder of small camera clips for a report's rows, as many clips at a time as asked, and prints
// the wall time per pass as "key: value" lines. Run by hand: clip_probe [CLIPS] [FOLDER]
// Makes CLIPS (default 500) copies of one short H.264 clip with ffmpeg in FOLDER (default a new temporary
// folder, removed afterwards), then builds the rows with the timecode switch on, each pass with a fresh
// cache.

#include "BenchClip.h"
#include "media/ChildProcess.h"
#include "media/ClipReportRows.h"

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
using Clock = std::chrono::steady_clock;

} // namespace

int main(int argc, char** argv) {
    const int clips = argc > 1 ? std::atoi(argv[1]) : 500;
    const bool temporary = argc <= 2;
    fs::path folder = temporary
                          ? fs::temp_directory_path() / ("brimvale-clip-probe-" + std::to_string(::getpid()))
                          : fs::path(argv[2]);
    fs::create_directories(folder / "CLIPS");
    const fs::path original = folder / "original.mov";
    if (!bench::makeBenchClip(original)) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 2;
    }
    std::vector<DestinationFileRow> rows;
    for (int i = 0; i < clips; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "A%04d.MOV", i + 1);
        const fs::path clip = folder / "CLIPS" / name;
        fs::copy_file(original, clip, fs::copy_options::overwrite_existing);
        rows.push_back({clip, std::string("CLIPS/") + name, static_cast<std::int64_t>(fs::file_size(clip))});
    }
    std::printf("clips: %d\n", clips);
    for (const unsigned parallel : {1u, 2u, 3u, 4u}) {
        VideoMetadataCache cache;
        ClipReportContext context;
        context.scope = folder;
        context.parallelism = parallel;
        context.cache = &cache;
        const auto start = Clock::now();
        const auto result = buildPDFFileReportRows(rows, true, context);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const auto first =
            result.rows.empty() ? std::string("-") : result.rows.front().startTimecode.value_or("-");
        std::printf("parallel %u: %.2f s (%.1f ms per clip), first start timecode %s\n", parallel, seconds,
                    1000 * seconds / clips, first.c_str());
        // The second pass of the same rows is served by the cache.
        const auto again = Clock::now();
        buildPDFFileReportRows(rows, true, context);
        std::printf("parallel %u cached: %.3f s\n", parallel,
                    std::chrono::duration<double>(Clock::now() - again).count());
    }
    if (temporary) {
        fs::remove_all(folder);
    }
    return 0;
}
