// Memory of one copy run per source entry, and the time and memory of reading a large imported checksum
// list, printed as "key: value" lines. Run by hand:
//   engine_memory [--entries 200000] [--list-lines 1000000] [--work DIR]
// The scratch folder (under DIR, by default the temporary folder) is removed at the end.

#include "ProcessMemory.h"
#include "engine/ChecksumMode.h"
#include "engine/CopyError.h"
#include "engine/ImportedChecksumSidecar.h"
#include "engine/SecureCopyEngine.h"
#include "engine/SourceEnumerator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using namespace brimvale;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::statusBytes;

// Starts a new peak: the next VmHWM is the peak from now on.
void resetPeak() {
    // Writing 5 to clear_refs makes Linux reset the peak resident size to the current one. The
    // temporary stream is flushed and closed at the end of the statement, so the reset is done
    // before the function returns.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Spreads the files over numbered folders, a thousand in each: file 999 is
// DCIM/100CAMERA/IMG_999.JPG and file 1000 is DCIM/101CAMERA/IMG_1000.JPG. measureList writes the
// same paths into its list, so the two must change together.
void makeEmptyFiles(const fs::path& root, long long count) {
    constexpr long long perFolder = 1000;
    for (long long i = 0; i < count; ++i) {
        const fs::path folder = root / ("DCIM/" + std::to_string(100 + i / perFolder) + "CAMERA");
        // True for the first file of each folder, so the folder exists before its files are opened
        // and is created once.
        if (i % perFolder == 0) {
            fs::create_directories(folder);
        }
        const fs::path file = folder / ("IMG_" + std::to_string(i) + ".JPG");
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror(file.c_str());
            std::exit(1);
        }
        ::close(fd);
    }
}

// The files are empty, so no file content passes through the copy and the growth reflects the work
// done per entry.
void measureRun(const fs::path& scratch, long long entries) {
    const fs::path source = scratch / "card";
    makeEmptyFiles(source, entries);
    CopyRequest request;
    request.sourceRoot = source;
    request.destinationRoot = scratch / "drive";
    request.folderName = "JOB";
    request.checksumMode = ChecksumMode::none;
    request.writeTextReport = true;
    // Read after the files and the request are made, so their memory belongs to the baseline. The
    // peak is reset next; otherwise a higher peak from measureList, which main runs earlier, would
    // be reported as this run's.
    const long long before = statusBytes("VmRSS");
    resetPeak();
    const auto started = Clock::now();
    try {
        SecureCopyEngine engine;
        const CopyResult result = engine.copyAndVerify(request);
        std::cout << "run.verifiedFileCount: " << result.verifiedFileCount << "\n";
    } catch (const CopyError& error) {
        std::cout << "run.error: " << error.description() << "\n";
        std::exit(1);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // The peak survives the release of the engine and its result, so reading it after the try
    // block still covers them.
    const long long peak = statusBytes("VmHWM");
    std::cout << "run.entries: " << entries << "\n"
              << "run.seconds: " << seconds << "\n"
              << "run.peakResidentGrowthBytes: " << peak - before << "\n"
              << "run.residentBytesPerEntry: " << (peak - before) / std::max(entries, 1LL) << "\n";
}

void measureList(const fs::path& scratch, long long lines) {
    // A card of a thousand clips whose list also names every clip of a much larger archive.
    const fs::path source = scratch / "listed";
    // A thousand files fill just the first folder, 100CAMERA. List lines from number 1000 on name
    // files that are not on the card.
    constexpr long long held = 1000;
    makeEmptyFiles(source, held);
    {
        // The inner block closes the stream, so the whole list is on disk before it is read.
        std::ofstream list(source / "ARCHIVE.md5", std::ios::binary);
        for (long long i = 0; i < lines; ++i) {
            char digest[33];
            std::snprintf(digest, sizeof digest, "%032llx",
                          static_cast<unsigned long long>(i) * 2654435761ULL);
            list << digest << "  DCIM/" << 100 + i / 1000 << "CAMERA/IMG_" << i << ".JPG\n";
        }
    }
    // Enumerated before the baseline is read, so the entries' memory and the time of walking the
    // folder stay out of the figures.
    std::vector<SourceEntry> entries;
    enumerateSourceEntries(source, nullptr, MissingSourceFilePolicy::strictFail,
                           collectSourceEntries(entries));
    const long long before = statusBytes("VmRSS");
    resetPeak();
    const auto started = Clock::now();
    // std::clock adds up the processor time of all the process's threads.
    const std::clock_t cpuStarted = std::clock();
    const auto sidecar = importedChecksumSidecar(source, entries, ChecksumMode::none);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // Wall time swells on a busy machine; the processor time says what the reading itself costs.
    const double cpuSeconds = static_cast<double>(std::clock() - cpuStarted) / CLOCKS_PER_SEC;
    const long long peak = statusBytes("VmHWM");
    std::cout << "list.lines: " << lines << "\n"
              << "list.found: " << (sidecar ? "true" : "false") << "\n"
              << "list.seconds: " << seconds << "\n"
              << "list.cpuSeconds: " << cpuSeconds << "\n"
              << "list.peakResidentGrowthBytes: " << peak - before << "\n";
    if (sidecar) {
        // Looks up one file that is on the card. "absent" is what a list of seven lines or fewer
        // should give, as its last name is at most IMG_6.
        const auto checksum = sidecar->checksum("DCIM/100CAMERA/IMG_7.JPG");
        std::cout << "list.sample: " << checksum.value_or("absent") << "\n";
    }
}

} // namespace

int main(int argc, char** argv) {
    long long entries = 200'000;
    long long lines = 1'000'000;
    fs::path work = fs::temp_directory_path();
    // Arguments are read as pairs of flag and value, hence the step of two.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        if (flag == "--entries") {
            entries = std::stoll(argv[i + 1]);
        } else if (flag == "--list-lines") {
            lines = std::stoll(argv[i + 1]);
        } else if (flag == "--work") {
            work = argv[i + 1];
        } else {
            std::cerr << "usage: engine_memory [--entries N] [--list-lines N] [--work DIR]\n";
            return 2;
        }
    }
    // mkdtemp replaces the X characters in place, so the template must be a writable string;
    // afterwards it holds the real folder's path.
    std::string pattern = (work / "brimvale-memory-XXXXXX").native();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path scratch = pattern;
    // A count of 0 skips that measurement, so either one can be run alone.
    if (lines > 0) {
        measureList(scratch, lines);
    }
    if (entries > 0) {
        measureRun(scratch, entries);
    }
    fs::remove_all(scratch);
    return 0;
}
