// Runs one copy-and-verify as a job would and prints its result as "key: value" lines, with the time
// each phase took, for bench/throughput.sh.

#include "engine/ChecksumMode.h"
#include "engine/CopyError.h"
#include "engine/CopyIssue.h"
#include "engine/CopyRunController.h"
#include "engine/SecureCopyEngine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace brimvale;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What one invocation asked for, filled in by parse. An empty backup means a single destination
// and so a single run in main.
struct Arguments {
    fs::path source;
    fs::path destination;
    std::optional<fs::path> backup;
    std::string name;
    ChecksumMode mode = ChecksumMode::none;
    bool resume = false;
    bool skipMissing = false;
};

// Ends the process with status 2, apart from the 1 that main returns when a run fails. Because it
// never returns, parse can go on after a call to it as if the bad case were excluded, for instance
// when it dereferences the checksum mode.
[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "engine_copy: " << problem << "\n"
              << "usage: engine_copy --source DIR --dest DIR [--backup DIR] [--name NAME] "
                 "[--checksum none|md5|sha256] [--resume] [--skip-missing]\n";
    std::exit(2);
}

Arguments parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        // Takes the argument after the flag and moves i onto it, so the loop's own ++i lands on
        // the next flag. With "--name A --resume", i goes from 1 to 2 here and the loop continues
        // at 3. The next argument is taken whatever it looks like, even if it starts with dashes.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage(std::string(flag) + " needs a value");
            }
            return argv[++i];
        };
        if (flag == "--source") {
            arguments.source = fs::absolute(value());
        } else if (flag == "--dest") {
            arguments.destination = fs::absolute(value());
        } else if (flag == "--backup") {
            arguments.backup = fs::absolute(value());
        } else if (flag == "--name") {
            arguments.name = value();
        } else if (flag == "--checksum") {
            // Kept in a variable because each call of value() consumes another argument, and the
            // error message needs the same text again.
            const std::string text = value();
            const auto mode = fromRawValue<ChecksumMode>(text);
            if (!mode) {
                usage("unknown checksum mode " + text);
            }
            arguments.mode = *mode;
        } else if (flag == "--resume") {
            arguments.resume = true;
        } else if (flag == "--skip-missing") {
            arguments.skipMissing = true;
        } else {
            usage("unknown argument " + std::string(flag));
        }
    }
    if (arguments.source.empty() || arguments.destination.empty()) {
        usage("--source and --dest are required");
    }
    if (arguments.name.empty()) {
        // The default name is the last folder of the source. A trailing slash leaves a path
        // without a filename, so its parent is used: "/media/card/" becomes "/media/card" and
        // gives "card". Normalizing first makes "/media/card/." come out the same way.
        fs::path normal = arguments.source.lexically_normal();
        if (!normal.has_filename()) {
            normal = normal.parent_path();
        }
        arguments.name = normal.filename().string();
    }
    return arguments;
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// One engine's run on its own thread; the outcome is kept as a value.
struct Run {
    fs::path destination;
    // After execute returns, exactly one of result and error is set; main relies on this when it
    // dereferences result after checking error.
    std::optional<CopyResult> result;
    std::optional<CopyError> error;
    // When the copy phase ended (its data flushed) and when the run ended.
    std::optional<Clock::time_point> copyEnded;
    Clock::time_point ended;
};

// Runs on a thread of its own and writes only to its own run, while the arguments and the
// controller are shared with the other run. No exception may leave it, since one that escapes a
// thread's function terminates the process; whatever is thrown is therefore stored in run.error.
void execute(const Arguments& arguments, CopyRunController& controller, Run& run) {
    CopyRequest request;
    request.sourceRoot = arguments.source;
    request.destinationRoot = run.destination;
    request.folderName = arguments.name;
    request.checksumMode = arguments.mode;
    request.missingSourceFilePolicy =
        arguments.skipMissing ? MissingSourceFilePolicy::skipMissing : MissingSourceFilePolicy::strictFail;
    request.writeTextReport = true;
    request.resumeExistingDestination = arguments.resume;
    request.reuseMatchingFiles = true;
    request.control = &controller;
    // The callback holds a reference to run, which outlives the copy call. Only the first matching
    // report sets the time; later verification reports must not move it, or verification time
    // would be counted as copying.
    request.progress = [&run](const CopyProgress& progress) {
        // The first report of verification follows the flush of the copied data.
        if (!run.copyEnded &&
            (progress.phase == CopyPhase::verifying || progress.message.starts_with("Copy complete."))) {
            run.copyEnded = Clock::now();
        }
    };
    try {
        SecureCopyEngine engine;
        run.result = engine.copyAndVerify(request);
    } catch (...) {
        run.error = CopyError::fromCurrentException();
    }
    // Stamped after success and failure alike, so a finished run has an end time in both cases.
    run.ended = Clock::now();
}

// Writes one result, each key led by the prefix, so the lines of two runs can be told apart:
// "verifiedFileCount" for the primary and "backup.verifiedFileCount" for the backup.
void print(const std::string& prefix, const CopyResult& result) {
    const auto line = [&](std::string_view key, const auto& value) {
        std::cout << prefix << key << ": " << value << "\n";
    };
    // A missing path is printed as "none", which keeps the key in the output for a script that
    // looks for it.
    const auto optionalPath = [](const std::optional<fs::path>& path) {
        return path ? path->string() : std::string("none");
    };
    line("destinationFolderURL", result.destinationFolderURL.string());
    line("verifiedFileCount", result.verifiedFileCount);
    line("totalBytesCopied", result.totalBytesCopied);
    line("checksumMode", rawValue(result.checksumMode));
    line("verificationPerformed", result.verificationPerformed ? "true" : "false");
    line("skippedMissingFileCount", result.skippedMissingFileCount);
    line("manifestURL", optionalPath(result.manifestURL));
    line("reportURL", optionalPath(result.reportURL));
    line("pdfReportURL", optionalPath(result.pdfReportURL));
    line("resumedExistingDestination", result.resumedExistingDestination ? "true" : "false");
    line("skippedExistingFileCount", result.skippedExistingFileCount);
    line("importedChecksumSidecarURL", optionalPath(result.importedChecksumSidecarURL));
    line("sourceChanges", result.sourceChanges.size());
    for (const SourceFileChange& change : result.sourceChanges) {
        const char* kind = change.kind == SourceFileChange::Kind::added      ? "added"
                           : change.kind == SourceFileChange::Kind::modified ? "modified"
                                                                             : "removed";
        line("sourceChange", std::string(kind) + " " + change.relativePath);
    }
    line("copiedFileCount", result.copiedFileCount);
    for (const std::string& path : result.skippedMissingFiles) {
        line("skippedMissingFile", path);
    }
}

} // namespace

int main(int argc, char** argv) {
    const Arguments arguments = parse(argc, argv);
    CopyRunController controller;
    // Sized once, before the threads start: each thread keeps a reference to its element, and
    // growing the vector later would leave those references dangling.
    std::vector<Run> runs(arguments.backup ? 2 : 1);
    runs[0].destination = arguments.destination;
    if (arguments.backup) {
        runs[1].destination = *arguments.backup;
    }

    const Clock::time_point started = Clock::now();
    {
        // The jthreads join when this block ends, so every run is complete before the code below
        // reads it, and no lock is needed. Removing the block would let main read runs that are
        // still being written.
        std::vector<std::jthread> threads;
        for (Run& run : runs) {
            // Capturing run by reference binds to the vector's element, so it stays valid after
            // the loop moves on.
            threads.emplace_back([&arguments, &controller, &run] { execute(arguments, controller, run); });
        }
    }

    int status = 0;
    Clock::time_point copyEnded = started;
    Clock::time_point ended = started;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Run& run = runs[i];
        const std::string prefix = i == 0 ? "" : "backup.";
        // A failed destination sets the exit status but does not end the loop, so the other
        // destination's result is still printed.
        if (run.error) {
            const CopyIssue issue = CopyIssue::describe(*run.error, arguments.source, run.destination);
            std::cout << prefix << "error: " << issue.title << "\n" << issue.technicalDetails << "\n";
            status = 1;
            continue;
        }
        print(prefix, *run.result);
        // Each phase ends when the slower run ends it. If the copies end at 12 s and 15 s and the
        // runs at 40 s and 38 s, copying counts as 15 s and verifying as 25 s. A run that never
        // reported verification uses its end time, so all of it counts as copying.
        copyEnded = std::max(copyEnded, run.copyEnded.value_or(run.ended));
        ended = std::max(ended, run.ended);
    }
    // Times are printed only when every run succeeded, as a failed run adds nothing to the two end
    // times.
    if (status == 0) {
        std::printf("copyPhaseSeconds: %.3f\n", secondsBetween(started, copyEnded));
        std::printf("verifyPhaseSeconds: %.3f\n", secondsBetween(copyEnded, ended));
        std::printf("totalSeconds: %.3f\n", secondsBetween(started, ended));
    }
    std::cout.flush();
    return status;
}
