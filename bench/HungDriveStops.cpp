// Threads and memory of one process after many job runs stopped on a drive whose reads hang, printed as
// "key: value" lines. Each run copies a card whose clip of more than one chunk hangs in a read ahead;
// the run is stopped as the model stops it (the grace time, then left behind). Needs root and FUSE
// (fuse3, python3-fusepy). Run by hand:
//   hung_drive_stops [--runs 100] [--work DIR]
// The scratch folder (under DIR, by default the temporary folder) is removed at the end.

#include "ProcessMemory.h"
#include "engine/CopyRunController.h"
#include "engine/FileCopier.h"
#include "model/JobRun.h"
#include "platform/DriveClaim.h"
#include "support/Files.h"
#include "support/FuseMount.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace brimvale;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::statusBytes;

std::size_t threadCount() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

std::size_t stalledReads(const fs::path& log) {
    return testsupport::linesStarting(testsupport::readFileOrEmpty(log), "stalled");
}

void printFigures(std::string_view when) {
    std::cout << when << ".threads: " << threadCount() << "\n"
              << when << ".resident_mb: " << static_cast<double>(statusBytes("VmRSS")) / 1e6 << "\n"
              << when << ".mapped_mb: " << static_cast<double>(statusBytes("VmSize")) / 1e6 << "\n";
}

} // namespace

int main(int argc, char** argv) {
    int runs = 100;
    fs::path work = fs::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        if (option == "--runs") {
            runs = std::atoi(argv[i + 1]);
        } else if (option == "--work") {
            work = argv[i + 1];
        }
    }
    if (const std::string reason = testsupport::fuseUnavailableReason(); !reason.empty()) {
        std::cerr << "cannot run: " << reason << "\n";
        return 2;
    }
    std::string pattern = (work / "hung-drive-stops-XXXXXX").native();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::cerr << "cannot make a scratch folder under " << work << "\n";
        return 1;
    }
    const fs::path scratch = pattern;
    const fs::path log = scratch / "calls.log";
    const fs::path release = scratch / "release";
    const auto chunk = static_cast<std::size_t>(FileCopier::chunkSize);
    testsupport::writeFile(scratch / "card/DCIM/LONG.MOV", testsupport::patternBytes(2 * chunk + 5));
    {
        const testsupport::FuseMount mount(
            "hanging_fs.py", scratch / "card", scratch / "mounted",
            {log.native(), release.native(), "read:LONG.MOV@" + std::to_string(chunk + chunk / 2)});
        if (!mount.mounted()) {
            std::cerr << "the hanging drive could not be mounted\n";
            fs::remove_all(scratch);
            return 1;
        }
        printFigures("before");
        const auto started = Clock::now();
        for (int run = 0; run < runs; ++run) {
            auto controller = std::make_shared<CopyRunController>();
            JobRunRequest request;
            request.token = static_cast<std::uint64_t>(run + 1);
            request.copy.sourceRoot = mount.mountPoint();
            request.copy.folderName = "JOB";
            request.copy.checksumMode = ChecksumMode::md5;
            request.destinations.push_back({"primary", scratch / "destination", std::nullopt});
            request.controller = controller;
            JobRunEvents events{[](const JobRunProgress&) {},
                                [](const JobRunFinished&) {
                                }};
            const std::size_t stalledBefore = stalledReads(log);
            JobRun job(std::move(request), std::move(events));
            // Time enough to reach the hung read, unless the run waits for the drive's earlier call.
            const auto limit = Clock::now() + (run == 0 ? std::chrono::milliseconds(60'000)
                                                        : std::chrono::milliseconds(500));
            while (stalledReads(log) == stalledBefore && Clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            controller->requestStop();
            if (!job.joinFor(JobRun::stopGrace)) {
                job.leaveBehind();
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        std::cout << "runs: " << runs << "\nseconds: " << seconds << "\nhung_reads: " << stalledReads(log)
                  << "\n";
        printFigures("after_stops");
        std::cout << "after_stops.peak_resident_mb: " << static_cast<double>(statusBytes("VmHWM")) / 1e6
                  << "\n";

        testsupport::writeFile(release, "go");
        const auto limit = Clock::now() + std::chrono::seconds(60);
        while (platform::DriveClaim::heldReleasedClaims() > 0 && Clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        printFigures("after_release");
    }
    fs::remove_all(scratch);
    return 0;
}
