#include "engine/ChecksumVerifier.h"
#include "engine/CopyRunController.h"
#include "engine/CopyTestSupport.h"
#include "support/FuseMount.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

namespace brimvale {
namespace {

namespace fs = std::filesystem;
using copytest::patternBytes;
using copytest::ScratchDirectory;
using copytest::writeFile;

// Runs against the small FUSE filesystems of tests/support/fuse, which misbehave as failing readers
// and FUSE drives do; skipped where FUSE cannot run.
template <typename Case> class FuseFilesystemTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const std::string reason = testsupport::fuseUnavailableReason();
        if (!reason.empty()) {
            GTEST_SKIP() << reason;
        }
    }
};

struct ShortReadCase {
    const char* name;
    ChecksumMode mode;
    // A checksum list on the source, so the file is copied without hashing.
    bool importedList = false;
};

using ShortReadSourceTest = FuseFilesystemTest<ShortReadCase>;

// A source that reports a file's full size but whose reads end at half of it, as a failing card reader
// does: the copy must fail naming that file, never pass the shorter copy as verified.
TEST_P(ShortReadSourceTest, FailsNamingTheFileAndLeavesNoCopyOfIt) {
    const ShortReadCase& c = GetParam();
    ScratchDirectory scratch;
    const fs::path backing = scratch / "card";
    writeFile(backing / "DCIM/A001.MOV", patternBytes(300'000, 1));
    writeFile(backing / "DCIM/A002.MOV", patternBytes(600'000, 2));
    if (c.importedList) {
        writeFile(backing / "clips.md5", "00112233445566778899aabbccddeeff  DCIM/A001.MOV\n"
                                         "ffeeddccbbaa99887766554433221100  DCIM/A002.MOV\n");
    }
    testsupport::FuseMount source("short_read_fs.py", backing, scratch / "mounted", {"DCIM/A002.MOV"});
    ASSERT_TRUE(source.mounted());

    const CopyRequest request = copytest::jobRequest(source.mountPoint(), scratch / "destination", c.mode);
    const auto issue = copytest::failedRunIssue(request);
    ASSERT_TRUE(issue);
    EXPECT_EQ(issue->title, "File size mismatch") << issue->explanation;
    EXPECT_EQ(issue->filePath, (source.mountPoint() / "DCIM/A002.MOV").string());
    EXPECT_EQ(issue->explanation, "DCIM/A002.MOV: expected 600000 bytes, found 300000 bytes.");
    const fs::path job = request.destinationRoot / "JOB";
    EXPECT_FALSE(fs::exists(job / "DCIM/A002.MOV"));
    EXPECT_FALSE(fs::exists(job / "_BRIMVALE_COPY_REPORT.txt"));
}

INSTANTIATE_TEST_SUITE_P(EachCopyPath, ShortReadSourceTest,
                         ::testing::Values(ShortReadCase{"plain", ChecksumMode::none},
                                           ShortReadCase{"md5", ChecksumMode::md5},
                                           ShortReadCase{"sha256", ChecksumMode::sha256},
                                           ShortReadCase{"importedList", ChecksumMode::none, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct InterruptedCase {
    const char* name;
    bool sourceInterrupts;
    ChecksumMode mode;
    // Calls the run must have met interrupted and retried.
    std::vector<std::string> interruptedCalls;
};

using InterruptedCallsTest = FuseFilesystemTest<InterruptedCase>;

// FUSE filesystems pass a signal's EINTR on from open, mkdir, rename and the like: the run repeats
// such a call instead of failing the job.
TEST_P(InterruptedCallsTest, EveryInterruptedCallIsRepeated) {
    const InterruptedCase& c = GetParam();
    ScratchDirectory scratch;
    fs::create_directories(scratch / "backing");
    const fs::path card = c.sourceInterrupts ? scratch / "backing" : scratch / "card";
    writeFile(card / "DCIM/100/A001.MOV", patternBytes(70'000, 1));
    writeFile(card / "DCIM/100/A002.MOV", patternBytes(1000, 2));
    writeFile(card / "top.txt", "top\n");
    testsupport::FuseMount fuse("interrupting_fs.py", scratch / "backing", scratch / "mounted");
    ASSERT_TRUE(fuse.mounted());

    const fs::path source = c.sourceInterrupts ? fuse.mountPoint() : card;
    const fs::path destination = c.sourceInterrupts ? scratch / "destination" : fuse.mountPoint();
    SecureCopyEngine engine;
    const CopyResult result = engine.copyAndVerify(copytest::jobRequest(source, destination, c.mode));
    EXPECT_EQ(result.copiedFileCount, 3);
    // Read past the filesystem, whose first open of a name would be interrupted.
    const fs::path arrived = c.sourceInterrupts ? destination : scratch / "backing";
    EXPECT_EQ(copytest::readFile(arrived / "JOB/DCIM/100/A001.MOV"), patternBytes(70'000, 1));

    const std::string interruptions = copytest::readFile(scratch / "interruptions.log");
    for (const std::string& call : c.interruptedCalls) {
        EXPECT_NE(interruptions.find(call), std::string::npos) << call << " was never interrupted:\n"
                                                               << interruptions;
    }
}

INSTANTIATE_TEST_SUITE_P(
    BothSides, InterruptedCallsTest,
    ::testing::Values(InterruptedCase{"destinationPlain",
                                      false,
                                      ChecksumMode::none,
                                      {"mkdir /JOB\n", "mkdir /JOB/DCIM\n", "create /JOB/DCIM/100/.A001.MOV",
                                       "rename /JOB/DCIM/100/.A001.MOV", "opendir /JOB\n"}},
                      InterruptedCase{"destinationMd5",
                                      false,
                                      ChecksumMode::md5,
                                      {"mkdir /JOB\n", "create /JOB/.._BRIMVALE_MD5_MANIFEST",
                                       "open /JOB/DCIM/100/A001.MOV\n",
                                       "rename /JOB/._BRIMVALE_MD5_MANIFEST.md5.brimvale-"}},
                      InterruptedCase{"sourceSha256",
                                      true,
                                      ChecksumMode::sha256,
                                      {"opendir /\n", "opendir /DCIM/100\n", "open /DCIM/100/A001.MOV\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

using testsupport::linesStarting;

// A stalling_fs.py mount of `backing` whose calls named by `stalls` (a file's name: its opens; NAME@OFFSET:
// its reads from that offset on) hang, with the process's threads and descriptors counted once it is
// mounted.
struct StalledMount {
    StalledMount(const fs::path& scratch, const fs::path& backing, const std::vector<std::string>& stalls)
        : log(scratch / "stalls.log"), release(scratch / "release"),
          mount("stalling_fs.py", backing, scratch / "mounted", arguments(log, release, stalls)),
          releaseAtEnd{release} {}
    // Reads of `file` that reach `stallFrom` hang.
    StalledMount(const fs::path& scratch, const fs::path& backing, const std::string& file,
                 std::size_t stallFrom)
        : StalledMount(scratch, backing, {file + "@" + std::to_string(stallFrom)}) {}

    static std::vector<std::string> arguments(const fs::path& log, const fs::path& release,
                                              const std::vector<std::string>& stalls) {
        std::vector<std::string> all = {log.native(), release.native()};
        all.insert(all.end(), stalls.begin(), stalls.end());
        return all;
    }

    // Runs `run`, stopping `controller` from another thread once a read has stalled: `run` must end
    // with the cancelled error within a few seconds, never waiting for the read (which hangs until released).
    void expectStopEndsSoon(CopyRunController& controller, const std::function<void()>& run) const {
        auto stop = std::async(std::launch::async, [this, &controller] {
            std::optional<std::chrono::steady_clock::time_point> stoppedAt;
            if (copytest::eventually(
                    [&] { return linesStarting(testsupport::readFileOrEmpty(log), "read-stalled") > 0; })) {
                stoppedAt = std::chrono::steady_clock::now();
            }
            controller.requestStop();
            return stoppedAt;
        });
        std::optional<CopyError> failure;
        try {
            run();
        } catch (const CopyError& error) {
            failure = error;
        }
        const auto ended = std::chrono::steady_clock::now();
        const auto stoppedAt = stop.get();
        ASSERT_TRUE(stoppedAt) << "the read never stalled";
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->isCancelled()) << failure->description();
        const auto stopTook = std::chrono::duration_cast<std::chrono::milliseconds>(ended - *stoppedAt);
        EXPECT_LT(stopTook, std::chrono::seconds(15)) << "the stop took " << stopTook.count() << " ms";
        std::cout << "the stop took effect after " << stopTook.count() << " ms\n";
    }

    // Once the drive answers, the stalled reads return, their threads end and every descriptor opened
    // is closed.
    void expectCleanedUpOnRelease() const {
        EXPECT_EQ(linesStarting(testsupport::readFileOrEmpty(log), "read"), 0u) << "the stall ended early";
        writeFile(release, "go");
        EXPECT_TRUE(copytest::eventually([&] { return copytest::noThreadAdded(threadsBefore); }))
            << copytest::threadCount() << " threads, " << threadsBefore << " before";
        EXPECT_TRUE(copytest::eventually([&] {
            const std::string events = testsupport::readFileOrEmpty(log);
            return linesStarting(events, "read") == linesStarting(events, "read-stalled") &&
                   linesStarting(events, "released") >= 1;
        })) << testsupport::readFileOrEmpty(log);
        EXPECT_TRUE(copytest::eventually([&] {
            return copytest::openDescriptorCount() == descriptorsBefore;
        })) << copytest::openDescriptorCount()
            << " descriptors, " << descriptorsBefore << " before";
    }

    const fs::path log;
    const fs::path release;
    const testsupport::FuseMount mount;
    const testsupport::ReleaseAtEnd releaseAtEnd;
    const std::size_t threadsBefore = copytest::threadCount();
    const std::size_t descriptorsBefore = copytest::openDescriptorCount();
};

TEST(StalledSourceOpenTest, StopDuringALargeFileEndsTheRunWhileOpensAheadHang) {
    if (const std::string reason = testsupport::fuseUnavailableReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    ScratchDirectory scratch;
    const fs::path backing = scratch / "card";
    writeFile(backing / "A001.MOV", patternBytes(3 * 33'554'432 + 5, 1));
    std::vector<std::string> stalled;
    for (int i = 2; i <= 5; ++i) {
        stalled.push_back("A00" + std::to_string(i) + ".JPG");
        writeFile(backing / stalled.back(), patternBytes(50'000, static_cast<unsigned>(i)));
    }
    const StalledMount source(scratch.path(), backing, stalled);
    ASSERT_TRUE(source.mount.mounted());
    const fs::path& log = source.log;
    const std::size_t threadsBefore = source.threadsBefore;
    const std::size_t descriptorsBefore = source.descriptorsBefore;

    CopyRunController controller;
    CopyRequest request =
        copytest::jobRequest(source.mount.mountPoint(), scratch / "destination", ChecksumMode::md5);
    request.control = &controller;
    std::optional<std::chrono::steady_clock::time_point> stoppedAt;
    request.progress = [&](const CopyProgress& progress) {
        // Once the large file has copied its first chunk, and the opens ahead of it hang.
        if (!stoppedAt && progress.message.rfind("Copying 1/", 0) == 0 &&
            testsupport::readFileOrEmpty(log).find("stalled") != std::string::npos) {
            stoppedAt = std::chrono::steady_clock::now();
            controller.requestStop();
        }
    };
    std::optional<CopyError> failure;
    try {
        SecureCopyEngine{}.copyAndVerify(request);
    } catch (const CopyError& error) {
        failure = error;
    }
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_TRUE(stoppedAt) << "the stop was never requested";
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isCancelled()) << failure->description();
    // An open ahead hangs until released; the stop must not wait for it.
    const auto stopTook = std::chrono::duration_cast<std::chrono::milliseconds>(ended - *stoppedAt);
    EXPECT_LT(stopTook, std::chrono::seconds(15)) << "the stop took " << stopTook.count() << " ms";
    std::cout << "stop ended the run after " << stopTook.count() << " ms\n";
    EXPECT_EQ(linesStarting(testsupport::readFileOrEmpty(log), "opened"), 0u);

    // Once the drive answers, the hung open is closed and its thread ends.
    writeFile(source.release, "go");
    EXPECT_TRUE(copytest::eventually([&] { return copytest::noThreadAdded(threadsBefore); }))
        << copytest::threadCount() << " threads, " << threadsBefore << " before";
    EXPECT_TRUE(copytest::eventually([&] {
        const std::string events = testsupport::readFileOrEmpty(log);
        return linesStarting(events, "opened") == linesStarting(events, "stalled") &&
               linesStarting(events, "released") == linesStarting(events, "opened");
    })) << testsupport::readFileOrEmpty(log);
    EXPECT_GE(linesStarting(testsupport::readFileOrEmpty(log), "released"), 1u);
    EXPECT_TRUE(copytest::eventually([&] { return copytest::openDescriptorCount() == descriptorsBefore; }))
        << copytest::openDescriptorCount() << " descriptors, " << descriptorsBefore << " before";
}

// A source whose read hangs in the middle of a file larger than one chunk (read ahead on a helper
// thread): a stop ends the run within a few seconds, and the helper ends once the read returns.
TEST(StalledSourceReadTest, StopDuringALargeFileEndsTheRunWhileItsReadHangs) {
    if (const std::string reason = testsupport::fuseUnavailableReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    ScratchDirectory scratch;
    const fs::path backing = scratch / "card";
    writeFile(backing / "A001.MOV", patternBytes(3 * copytest::chunk + 5, 1));
    const StalledMount source(scratch.path(), backing, "A001.MOV", copytest::chunk + copytest::chunk / 2);
    ASSERT_TRUE(source.mount.mounted());

    CopyRunController controller;
    CopyRequest request =
        copytest::jobRequest(source.mount.mountPoint(), scratch / "destination", ChecksumMode::md5);
    request.control = &controller;
    source.expectStopEndsSoon(controller, [&] { SecureCopyEngine{}.copyAndVerify(request); });
    EXPECT_FALSE(fs::exists(request.destinationRoot / "JOB/A001.MOV"));
    source.expectCleanedUpOnRelease();
}

struct StalledVerificationCase {
    const char* name;
    std::size_t size;
    std::size_t stallFrom;
};

using StalledVerificationReadTest = FuseFilesystemTest<StalledVerificationCase>;

// Verification re-reads the copies on worker threads: a read that hangs there, whether on the worker
// itself (a file of one chunk or less) or on its reader ahead (a larger file), never holds a stop.
// The copies sit on the stalling filesystem, as verification meets a destination drive that hangs.
TEST_P(StalledVerificationReadTest, StopEndsTheVerificationWhileAReadOfACopyHangs) {
    const StalledVerificationCase& c = GetParam();
    ScratchDirectory scratch;
    const fs::path backing = scratch / "destination";
    writeFile(backing / "A001.MOV", patternBytes(c.size, 3));
    const std::string manifestName = "_BRIMVALE_MD5_MANIFEST.md5";
    writeFile(backing / manifestName, copytest::md5ManifestHeader +
                                          copytest::coreutilsDigest("md5sum", backing / "A001.MOV") +
                                          "  A001.MOV\n");
    const StalledMount destination(scratch.path(), backing, "A001.MOV", c.stallFrom);
    ASSERT_TRUE(destination.mount.mounted());

    CopyRunController controller;
    ProgressEmissionState progressState;
    const std::vector<std::string> written = {"A001.MOV"};
    destination.expectStopEndsSoon(controller, [&] {
        const auto jobFolder = platform::DirectoryHandle::open(destination.mount.mountPoint());
        ChecksumVerificationRequest request;
        request.jobFolder = &jobFolder;
        request.manifestName = manifestName;
        request.sourceRoot = scratch / "card";
        request.mode = ChecksumMode::md5;
        request.fileCount = 1;
        request.totalBytes = static_cast<std::int64_t>(c.size);
        request.bytesProcessed = request.totalBytes;
        request.writtenPaths = &written;
        request.control = &controller;
        request.progressState = &progressState;
        verifyManifestChecksums(request);
    });
    destination.expectCleanedUpOnRelease();
}

INSTANTIATE_TEST_SUITE_P(EachReader, StalledVerificationReadTest,
                         ::testing::Values(StalledVerificationCase{"onTheWorker", 512 * 1024, 256 * 1024},
                                           StalledVerificationCase{"aheadOfTheWorker", 40 * 1024 * 1024 + 5,
                                                                   20 * 1024 * 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace brimvale
