#include "CopyTestSupport.h"
#include "engine/CopyError.h"
#include "engine/CopyRunController.h"
#include "engine/CopyVolumeIdentity.h"
#include "engine/FileCopier.h"
#include "engine/ManifestWriter.h"
#include "engine/SecureCopyEngine.h"
#include "support/Mounts.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace brimvale {
namespace {

namespace fs = std::filesystem;
using copytest::jobRequest;
using copytest::patternBytes;
using copytest::runProgram;
using copytest::ScratchDirectory;
using copytest::writeFile;
using std::chrono::nanoseconds;

constexpr const char* textReport = "_BRIMVALE_COPY_REPORT.txt";

// Files with times that no coarse filesystem keeps as they are: odd seconds and every sub-second digit.
void writeClips(const fs::path& folder, int count, std::size_t size = 4096) {
    for (int i = 0; i < count; ++i) {
        const fs::path file = folder / ("DCIM/100CLIPS/C" + std::to_string(1000 + i) + ".MP4");
        writeFile(file, patternBytes(size, static_cast<unsigned>(i + 1)));
        const struct timespec times[2] = {{1'650'000'001 + 2 * i, 123'456'789},
                                          {1'650'000'001 + 2 * i, 987'654'321}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
}

copytest::ProgramResult checkManifest(const fs::path& job, ChecksumMode mode) {
    const std::string tool = mode == ChecksumMode::md5 ? "md5sum" : "sha256sum";
    return runProgram({tool, "-c", "--strict", "--quiet", manifestFileName(mode)->native()}, job);
}

// ---------------------------------------------------------------------------------------------------
// Times at the destination's precision

TEST(TimePrecisionTest, IsLearntFromWhatTheFilesystemStoredAndNeverCoarser) {
    const platform::FileTime requested(std::chrono::seconds(1'700'000'001) + nanoseconds(987'654'321));
    struct Case {
        const char* name;
        nanoseconds stored;
        nanoseconds precision;
    };
    const std::vector<Case> cases = {
        {"nanoseconds kept", nanoseconds(987'654'321), nanoseconds(1)},
        {"100 ns (NTFS)", nanoseconds(987'654'300), nanoseconds(100)},
        {"microseconds", nanoseconds(987'654'000), nanoseconds(1'000)},
        {"10 ms (exFAT)", nanoseconds(980'000'000), nanoseconds(10'000'000)},
        {"seconds (exfat-fuse)", nanoseconds(0), nanoseconds(1'000'000'000)},
        {"seconds, rounded up", nanoseconds(1'000'000'000), nanoseconds(1'000'000'000)},
        {"2 s (FAT)", nanoseconds(-1'000'000'000), nanoseconds(2'000'000'000)},
        {"off by more than any step", nanoseconds(-3'000'000'000LL), nanoseconds(1)},
        {"off the grid", nanoseconds(5), nanoseconds(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::FileTime stored = platform::FileTime(std::chrono::seconds(1'700'000'001)) + c.stored;
        EXPECT_EQ(keptTimePrecision(requested, stored), c.precision);
    }

    struct Comparison {
        const char* name;
        nanoseconds stored;
        nanoseconds precision;
        bool same;
    };
    const std::vector<Comparison> comparisons = {
        {"exact", nanoseconds(987'654'321), nanoseconds(1), true},
        {"a fraction off at full precision", nanoseconds(987'654'320), nanoseconds(1), false},
        {"cut to 10 ms", nanoseconds(980'000'000), nanoseconds(10'000'000), true},
        {"cut to 10 ms but a step off", nanoseconds(970'000'000), nanoseconds(10'000'000), false},
        {"cut to 10 ms, off the grid", nanoseconds(980'000'001), nanoseconds(10'000'000), false},
        {"cut to seconds", nanoseconds(0), nanoseconds(1'000'000'000), true},
        {"another second", nanoseconds(-1'000'000'000), nanoseconds(1'000'000'000), false},
        {"within 2 s", nanoseconds(-1'000'000'000), nanoseconds(2'000'000'000), true},
    };
    for (const Comparison& c : comparisons) {
        SCOPED_TRACE(c.name);
        const platform::FileTime stored = platform::FileTime(std::chrono::seconds(1'700'000'001)) + c.stored;
        EXPECT_EQ(sameTimeAtPrecision(requested, stored, c.precision), c.same);
    }
}

// exfat-fuse keeps whole seconds: a stopped plain job resumed there reuses every file it finished and
// still copies the rest.
TEST(ExfatResumeTest, StoppedPlainJobResumedOnExfatReusesTheFilesItFinished) {
    if (const std::string reason = testsupport::exfatUnavailableReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    ScratchDirectory scratch;
    testsupport::LoopMount drive(scratch / "exfat.img", "mkfs.exfat", scratch / "mnt", 64);
    drive.setMountType("exfat-fuse");
    ASSERT_TRUE(drive.made());
    ASSERT_TRUE(drive.mount());
    const fs::path source = scratch / "card";
    writeClips(source, 12);

    // Each file starts with a forced drive check: the stop comes once five clips have arrived.
    const fs::path clips = drive.mountPoint() / "JOB/DCIM/100CLIPS";
    CopyRunController* stopped = nullptr;
    CopyRunController stopping({}, [&](const CopyVolumeIdentity&) {
        std::error_code error;
        if (std::distance(fs::directory_iterator(clips, error), fs::directory_iterator()) >= 5) {
            stopped->requestStop();
        }
        return true;
    });
    stopped = &stopping;
    stopping.setRequiredVolumes({CopyVolumeIdentity{scratch.path(), "CARD-UUID", std::nullopt}});
    auto first = jobRequest(source, drive.mountPoint(), ChecksumMode::none);
    first.control = &stopping;
    SecureCopyEngine engine;
    try {
        engine.copyAndVerify(first);
        FAIL() << "the run was not stopped";
    } catch (const CopyError& error) {
        ASSERT_TRUE(error.isCancelled()) << error.description();
    }

    SecureCopyEngine again;
    const CopyResult result = again.copyAndVerify(jobRequest(source, drive.mountPoint(), ChecksumMode::none));
    EXPECT_TRUE(result.resumedExistingDestination);
    EXPECT_GE(result.skippedExistingFileCount, 5);
    EXPECT_LT(result.skippedExistingFileCount, 12);
    EXPECT_EQ(result.copiedFileCount, 12);
    const auto diff = runProgram(
        {"diff", "-r", "-x", "_BRIMVALE_*", source.string(), result.destinationFolderURL.string()});
    EXPECT_EQ(diff.exitStatus, 0) << diff.output;
}

// ---------------------------------------------------------------------------------------------------
// Resumed job folders

// Whatever mode the earlier run had, a resumed run leaves only its own manifest beside its report.
TEST(ResumedManifestTest, EarlierRunsManifestOfAnyModeIsRemovedBeforeCopying) {
    struct Case {
        ChecksumMode earlier;
        ChecksumMode later;
    };
    const std::vector<Case> cases = {{ChecksumMode::md5, ChecksumMode::sha256},
                                     {ChecksumMode::sha256, ChecksumMode::md5},
                                     {ChecksumMode::md5, ChecksumMode::none},
                                     {ChecksumMode::sha256, ChecksumMode::none}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.earlier)) + " then " + std::string(rawValue(c.later)));
        ScratchDirectory scratch;
        writeClips(scratch / "card", 3);
        SecureCopyEngine{}.copyAndVerify(jobRequest(scratch / "card", scratch / "drive", c.earlier));
        const fs::path job = scratch / "drive/JOB";
        ASSERT_TRUE(fs::exists(job / *manifestFileName(c.earlier)));
        // The earlier run's manifest would still pass its own check; it must go all the same.
        writeFile(scratch / "card/DCIM/100CLIPS/C1000.MP4", "changed since the earlier run");

        const CopyResult result =
            SecureCopyEngine{}.copyAndVerify(jobRequest(scratch / "card", scratch / "drive", c.later));
        EXPECT_TRUE(result.resumedExistingDestination);
        EXPECT_FALSE(fs::exists(job / *manifestFileName(c.earlier)));
        if (const auto own = manifestFileName(c.later)) {
            EXPECT_TRUE(fs::exists(job / *own));
            const auto check = checkManifest(job, c.later);
            EXPECT_EQ(check.exitStatus, 0) << check.output;
        }
        EXPECT_TRUE(fs::exists(job / textReport));
    }
}

struct FailedThenResumedCase {
    const char* name;
    ChecksumMode mode;
    // The failed run's files lose the source's time afterwards, as when a run is killed before it
    // stamps them.
    bool timesLost;
};

class FailedThenResumedTest : public ::testing::TestWithParam<FailedThenResumedCase> {};

// A run that fails on a full destination, then a resume once there is room: every copied file carries
// its source's modification time to the nanosecond, whether the resume copied it again or kept it by its
// checksum.
TEST_P(FailedThenResumedTest, EveryCopiedFileHasItsSourcesTime) {
    const FailedThenResumedCase& c = GetParam();
    if (!testsupport::isRoot()) {
        GTEST_SKIP() << "mounting a size-limited tmpfs needs root";
    }
    ScratchDirectory scratch;
    const fs::path card = scratch / "card";
    writeClips(card, 12, 100'000);
    // Last in the walk, and larger than the room left.
    writeFile(card / "ZZ/long.mov", patternBytes(6'000'000, 99));
    const fs::path destination = scratch / "small";
    testsupport::TmpfsMount drive(destination, "size=4m");
    ASSERT_TRUE(drive.mounted());

    const CopyRequest request = jobRequest(card, destination, c.mode);
    const auto issue = copytest::failedRunIssue(request);
    ASSERT_TRUE(issue);
    ASSERT_EQ(issue->title, "Destination is full") << issue->explanation;
    const fs::path job = destination / "JOB";
    // The card names the file being copied and where it was going.
    EXPECT_EQ(issue->filePath, (card / "ZZ/long.mov").native());
    EXPECT_EQ(issue->destinationPath, (job / "ZZ/long.mov").native());
    if (c.timesLost) {
        for (const auto& item : fs::recursive_directory_iterator(job)) {
            if (item.is_regular_file()) {
                ASSERT_EQ(::utimensat(AT_FDCWD, item.path().c_str(), nullptr, 0), 0);
            }
        }
    }
    ASSERT_EQ(
        runProgram({"mount", "-o", "remount,size=64m", destination.native()}, scratch.path()).exitStatus, 0);

    const CopyResult result = SecureCopyEngine{}.copyAndVerify(request);
    EXPECT_EQ(result.copiedFileCount, 13);
    // Without lost times a plain resume keeps the finished files by their time too.
    EXPECT_EQ(result.skippedExistingFileCount, c.timesLost && c.mode == ChecksumMode::none ? 0 : 12);
    std::size_t compared = 0;
    for (const auto& item : fs::recursive_directory_iterator(card)) {
        if (!item.is_regular_file()) {
            continue;
        }
        const fs::path relative = fs::relative(item.path(), card);
        EXPECT_EQ(copytest::modificationTime(job / relative), copytest::modificationTime(item.path()))
            << relative;
        ++compared;
    }
    EXPECT_EQ(compared, 13u);
}

INSTANTIATE_TEST_SUITE_P(EachMode, FailedThenResumedTest,
                         ::testing::Values(FailedThenResumedCase{"plain", ChecksumMode::none, false},
                                           FailedThenResumedCase{"md5", ChecksumMode::md5, false},
                                           FailedThenResumedCase{"sha256", ChecksumMode::sha256, false},
                                           FailedThenResumedCase{"plainTimesLost", ChecksumMode::none, true},
                                           FailedThenResumedCase{"md5TimesLost", ChecksumMode::md5, true},
                                           FailedThenResumedCase{"sha256TimesLost", ChecksumMode::sha256,
                                                                 true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// Bounded descriptors

// A plain job with a backup, two engines at once as a job runs them, holds few descriptors whatever
// the file count: 700 files each pass under a limit of 256 open files. Runs in a child process, since
// the hard limit cannot be raised again.
TEST(DescriptorLimitTest, PlainJobWithABackupOf700FilesRunsUnderALimitOf256) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScratchDirectory scratch;
    writeClips(scratch / "card", 700, 64);
    const auto run = [&] {
        const struct ::rlimit limit { 256, 256 };
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            std::exit(3);
        }
        CopyRunController control;
        const auto copyTo = [&](const fs::path& destination) -> std::optional<std::string> {
            auto request = jobRequest(scratch / "card", destination, ChecksumMode::none);
            request.control = &control;
            try {
                const CopyResult result = SecureCopyEngine{}.copyAndVerify(request);
                if (result.verifiedFileCount != 700) {
                    return "verified " + std::to_string(result.verifiedFileCount);
                }
                return std::nullopt;
            } catch (const CopyError& error) {
                return error.description();
            }
        };
        auto backup = std::async(std::launch::async, copyTo, scratch / "backup");
        const auto primaryFailure = copyTo(scratch / "primary");
        const auto backupFailure = backup.get();
        for (const auto& failure : {primaryFailure, backupFailure}) {
            if (failure) {
                std::cerr << "failed: " << *failure << std::endl;
            }
        }
        // exit() skips the child's own scratch destructor; its copies would stay behind in /tmp.
        std::error_code ignored;
        fs::remove_all(scratch.path(), ignored);
        std::exit(primaryFailure || backupFailure ? 1 : 0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------------------------------
// Power cut after success

// The filesystem is stopped without committing its journal a second after a successful job, as a
// power cut would; after remounting, the manifest and the report are there and the manifest checks.
TEST(PowerCutTest, ManifestAndReportOfASuccessfulJobSurviveAPowerCut) {
    if (const std::string reason = testsupport::loopMountUnavailableReason("mkfs.ext4"); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    for (const ChecksumMode mode : {ChecksumMode::md5, ChecksumMode::sha256}) {
        SCOPED_TRACE(std::string(rawValue(mode)));
        ScratchDirectory scratch;
        testsupport::LoopMount drive(scratch / "ext4.img", "mkfs.ext4 -q", scratch / "mnt", 64);
        ASSERT_TRUE(drive.made());
        ASSERT_TRUE(drive.mount());
        writeClips(scratch / "card", 20, 20'000);

        SecureCopyEngine{}.copyAndVerify(jobRequest(scratch / "card", drive.mountPoint(), mode));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ASSERT_TRUE(testsupport::shutDownWithoutFlushingJournal(drive.mountPoint()));
        ASSERT_TRUE(drive.unmount());
        ASSERT_TRUE(drive.mount());

        const fs::path job = drive.mountPoint() / "JOB";
        EXPECT_TRUE(fs::exists(job / textReport));
        EXPECT_GT(fs::file_size(job / textReport), 0u);
        const auto check = checkManifest(job, mode);
        EXPECT_EQ(check.exitStatus, 0) << check.output;
    }
}

} // namespace
} // namespace brimvale
