/*
 * Checks the preflight from the scan that counts a source's files and bytes, through the texts
 * made from the counts, to the summary that weighs the size against free space and gathers
 * warnings. The sources scanned are real temporary trees, with a forked child or a tmpfs where
 * ordinary access would not show the case. For the summary, a PreflightSystem of fixed lambdas
 * supplies the volume figures, so the outcome follows from the numbers a test picks.
 * computePreflight gathers the facts, and finishPreflight adds what depends on remembered
 * fingerprints.
 */
#include "model/PreflightScan.h"

#include "ModelTestSupport.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <array>
#include <gtest/gtest.h>
#include <limits>
#include <sys/wait.h>
#include <unistd.h>

namespace brimvale {
namespace {

using testsupport::isRoot;
using testsupport::TempDir;

// The largest signed 64-bit value, where a byte total has to stop instead of overflowing.
constexpr std::int64_t unlimitedBytes = std::numeric_limits<std::int64_t>::max();

// Sets the two counts only; the flags for a capped or partly unreadable scan keep their defaults.
FolderStats counts(std::int64_t files, std::int64_t bytes) {
    FolderStats stats;
    stats.fileCount = files;
    stats.totalBytes = bytes;
    return stats;
}

struct TreeCase {
    const char* name;
    // Paths relative to the source, each with its size in bytes.
    std::vector<std::pair<std::string, std::size_t>> files;
    std::vector<std::string> folders;
    // Links created as name → target (relative targets resolve inside the source).
    std::vector<std::pair<std::string, std::string>> links;
    FolderStats expected;
};

TEST(PreflightScanTest, CountsEveryFileTheCopyWouldTake) {
    // A symbolic link counts as one item whose size is the length of its target text, not the size
    // of what it points to: real adds 4 bytes, .. adds 2 and nowhere adds 7.
    const std::vector<TreeCase> cases{
        {"empty folder", {}, {}, {}, counts(0, 0)},
        {"nested files",
         {{"A.MXF", 100}, {"sub/B.MXF", 20}, {"sub/deeper/C.WAV", 3}},
         {},
         {},
         counts(3, 123)},
        {"empty folders count nothing", {{"A", 5}}, {"x", "x/y", "z"}, {}, counts(1, 5)},
        {"hidden files and folders are counted",
         {{".DS_Store", 10}, {".hidden/clip.mov", 7}, {"visible", 1}},
         {},
         {},
         counts(3, 18)},
        {"a link to a folder counts as one item and is not entered",
         {{"real/a", 50}},
         {},
         {{"alias", "real"}},
         counts(2, 50 + 4)},
        {"a link to its own ancestor does not loop",
         {{"a/b/f", 1}},
         {},
         {{"a/b/up", ".."}},
         counts(2, 1 + 2)},
        {"a dangling link counts as a file", {}, {}, {{"gone", "nowhere"}}, counts(1, 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir source;
        for (const auto& [file, size] : c.files) {
            source.makeFile(file, size);
        }
        for (const auto& folder : c.folders) {
            source.makeFolder(folder);
        }
        // Links come after the files because a link such as a/b/up needs its parent folder to
        // exist. The target need not exist.
        for (const auto& [link, target] : c.links) {
            std::filesystem::create_symlink(target, source.path() / link);
        }
        // Nothing in these trees is missing or unreadable, so the policy must make no difference
        // to the counts.
        for (const auto policy :
             {MissingSourceFilePolicy::strictFail, MissingSourceFilePolicy::skipMissing}) {
            EXPECT_EQ(scanFolderStats(source.path(), policy), c.expected);
        }
    }
}

TEST(PreflightScanTest, SourceThatIsNotAFolderCountsAsOneFile) {
    TempDir scratch;
    const auto file = scratch.makeFile("clip.mov", 4321);
    EXPECT_EQ(scanFolderStats(file, MissingSourceFilePolicy::strictFail), counts(1, 4321));
    // A vanished source holds nothing left to under-count.
    EXPECT_EQ(scanFolderStats(scratch.path() / "gone", MissingSourceFilePolicy::strictFail), counts(1, 0));
}

TEST(PreflightScanTest, ItemCapStopsTheScanAndMarksItIncomplete) {
    TempDir source;
    // Six items: folder "d" and five files.
    for (const char* name : {"f1", "f2", "d/f3", "d/f4", "d/f5"}) {
        source.makeFile(name, 10);
    }
    // The cap counts folders too. With six items a cap of 6 is used up exactly and the scan is
    // still complete; 5 leaves one item unseen and sets the flag.
    const std::vector<std::pair<std::int64_t, bool>> cases{{6, false}, {7, false}, {5, true}, {1, true}};
    for (const auto& [cap, capped] : cases) {
        SCOPED_TRACE(cap);
        const auto stats = scanFolderStats(source.path(), MissingSourceFilePolicy::skipMissing, cap);
        EXPECT_EQ(stats.reachedItemCap, capped);
        EXPECT_EQ(stats.isComplete(), !capped);
        // Listing order is not fixed, so a capped scan has only an upper bound: with a cap of 1
        // the count is 0 if the folder comes first and 1 if a file does.
        EXPECT_LE(stats.fileCount, std::min<std::int64_t>(cap, 5));
        // Holds for a capped scan as well: bytes are added only for files that were counted.
        EXPECT_EQ(stats.totalBytes, stats.fileCount * 10);
        if (!capped) {
            EXPECT_EQ(stats.fileCount, 5);
        }
    }
}

// Runs the scan as an unprivileged user (root reads every folder), returning its stats.
std::optional<FolderStats> scanAsUnprivileged(const std::filesystem::path& source,
                                              MissingSourceFilePolicy policy) {
    // The scan runs in a forked child because a process that gives up root this way cannot take it
    // back. The child sends its results through the pipe as four 64-bit numbers, with the flags as
    // 0 or 1. A failed pipe or fork, or a result that does not arrive whole, gives nullopt.
    std::array<int, 2> pipe{};
    if (::pipe(pipe.data()) != 0) {
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        // The group has to change first, since after setuid the process no longer has the right to
        // do it. A child that is not root keeps its user.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(2);
        }
        const auto stats = scanFolderStats(source, policy);
        const std::array<std::int64_t, 4> values{stats.fileCount, stats.totalBytes, stats.reachedItemCap,
                                                 stats.missedUnreadableItems};
        // The 32 bytes are few enough for the pipe to take in one piece, so the parent can get
        // them with one read. The child leaves through _exit so that it runs none of the test
        // program's exit handlers.
        const bool written = ::write(pipe[1], values.data(), sizeof values) == sizeof values;
        ::_exit(written ? 0 : 3);
    }
    ::close(pipe[1]);
    std::array<std::int64_t, 4> values{};
    // The parent has closed its own write end by now, so if the child ends without writing, this
    // read returns 0 instead of waiting forever.
    const bool read = child > 0 && ::read(pipe[0], values.data(), sizeof values) == sizeof values;
    ::close(pipe[0]);
    int status = 0;
    // The child is reaped even when the read failed, so no zombie stays behind. Its exit status is
    // not looked at; the read alone decides.
    if (child > 0) {
        ::waitpid(child, &status, 0);
    }
    if (!read) {
        return std::nullopt;
    }
    FolderStats stats = counts(values[0], values[1]);
    stats.reachedItemCap = values[2] != 0;
    stats.missedUnreadableItems = values[3] != 0;
    return stats;
}

TEST(PreflightScanTest, UnreadableFolderEndsOrIsSkippedButAlwaysMarksIncomplete) {
    TempDir source;
    // When the test runs as root, the scanning child is another user and needs these rights to
    // enter the folder. The add option keeps the bits that are already set.
    std::filesystem::permissions(source.path(), std::filesystem::perms::all,
                                 std::filesystem::perm_options::add);
    // Folders are visited in listing order, so the locked folder sits alone at the top and the
    // rest lies below a second folder; both orders are checked by the bounds.
    source.makeFile("locked/inside", 1000);
    source.makeFile("open/a", 10);
    source.makeFile("open/b", 10);
    // Comes after the file inside has been made. Taking away the owner's rights too makes the
    // folder unreadable when the test and the scan run as the same ordinary user.
    std::filesystem::permissions(source.path() / "locked", std::filesystem::perms::none);

    const auto strict = scanAsUnprivileged(source.path(), MissingSourceFilePolicy::strictFail);
    const auto skipping = scanAsUnprivileged(source.path(), MissingSourceFilePolicy::skipMissing);
    // Restored before the assertion, so the tree can be removed even if the test stops there.
    std::filesystem::permissions(source.path() / "locked", std::filesystem::perms::owner_all);
    ASSERT_TRUE(strict && skipping) << "could not run the scan as an unprivileged user";

    EXPECT_TRUE(skipping->missedUnreadableItems);
    // With skipMissing the scan goes past the locked folder and counts the two files in open, 2
    // times 10 bytes. The 1000 bytes behind the lock are absent from the total, which is why the
    // result must be marked incomplete.
    EXPECT_EQ(skipping->fileCount, 2);
    EXPECT_EQ(skipping->totalBytes, 20);
    EXPECT_TRUE(strict->missedUnreadableItems);
    // With strictFail the scan ends at the locked folder, so the count depends on how much was
    // listed before it, from 0 to 2.
    EXPECT_LE(strict->fileCount, 2);

    const auto warning = incompleteScanWarning(*skipping);
    ASSERT_TRUE(warning.has_value());
    EXPECT_EQ(*warning, "Source was only partly counted (some items could not be read); its size and the "
                        "free-space check may be too low");
}

TEST(PreflightScanTest, HugeFileSizesSaturateTheTotal) {
    if (!isRoot()) {
        GTEST_SKIP() << "needs root to mount a tmpfs that holds sparse files of 2^63-1 bytes";
    }
    TempDir source;
    ASSERT_EQ(
        testsupport::runProgram({"mount", "-t", "tmpfs", "-o", "size=1M", "tmpfs", source.path().native()})
            .exitStatus,
        0);
    // Unmounts in its destructor, so a failed assertion below does not leave the mount behind. It
    // is declared after source and therefore destroyed first, which frees the folder before
    // TempDir goes.
    struct Unmount {
        std::filesystem::path mountPoint;
        ~Unmount() { testsupport::programSucceeds({"umount", mountPoint.native()}); }
    } unmount{source.path()};
    for (const char* name : {"a", "b", "c"}) {
        const auto file = source.makeFile(name);
        // Extends the file without writing data, so it takes no blocks for its contents and fits
        // on a 1 MB tmpfs.
        ASSERT_EQ(::truncate(file.c_str(), unlimitedBytes), 0) << name;
    }
    const auto stats = scanFolderStats(source.path(), MissingSourceFilePolicy::strictFail);
    EXPECT_EQ(stats.fileCount, 3);
    // Two of these sizes already exceed the 64-bit range. The sum has to stay at the maximum while
    // the file count goes on to 3.
    EXPECT_EQ(stats.totalBytes, unlimitedBytes);
}

TEST(PreflightScanTest, SourceTextNamesCountAndSize) {
    // A trailing slash must not hide the folder's name, and the root, which has no name, shows as
    // /. Sizes use decimal units, so 1,500,000 bytes read as 1.5 MB, and zero has a text of its
    // own.
    const std::vector<std::tuple<std::filesystem::path, FolderStats, std::string>> cases{
        {"/media/u/CARD", counts(3, 1'500'000), "CARD: 3 files, 1.5 MB"},
        {"/media/u/CARD/", counts(1, 0), "CARD: 1 files, Zero KB"},
        {"/", counts(0, 0), "/: 0 files, Zero KB"},
    };
    for (const auto& [source, stats, text] : cases) {
        EXPECT_EQ(sourceSummaryText(source, stats), text);
    }
}

// The whole preflight on real source folders with fixed volume figures.
class PreflightSummaryTest : public ::testing::Test {
protected:
    // Gives the same figures for every path, so primary and backup see equal free space on a 2 TB
    // volume. The lambda copies the arguments because it is called after this function has
    // returned.
    static PreflightSystem systemWithFree(std::int64_t freeBytes, bool readOnly = false) {
        PreflightSystem system;
        system.readVolume = [=](const std::filesystem::path&) {
            return DestinationVolumeReading{freeBytes, 2'000'000'000'000, "ext4", true, readOnly};
        };
        system.volumeIdentifier = [](const std::filesystem::path&) {
            return std::string("VOL");
        };
        return system;
    }

    // Leaves the backup unset and does not create the Primary folder or Day1 in it; a test that
    // needs either adds it.
    PreflightInput inputFor(const std::filesystem::path& source) const {
        PreflightInput input;
        input.source = source;
        input.primaryDestination = destinations_.path() / "Primary";
        input.folderName = "Day1";
        return input;
    }

    TempDir destinations_;
};

TEST_F(PreflightSummaryTest, SeverityFollowsTheSourceSizeAgainstFreeSpace) {
    TempDir source;
    source.makeFile("CARD/A.MXF", 600);
    source.makeFile("CARD/.hidden", 400);
    using enum DestinationHealthSeverity;
    // The source holds 600 + 400 = 1000 bytes, the hidden file included. 999 free bytes are too
    // few, 1000 fit without a margin, and 1100 are exactly 10% more, which already counts as
    // enough.
    const std::vector<std::tuple<std::int64_t, std::vector<std::string>, DestinationHealthSeverity>> cases{
        {999, {"Primary destination does not have enough free space"}, blocked},
        {1000, {"Primary destination has less than 10% free-space margin"}, warning},
        {1100, {}, ready},
    };
    for (const auto& [freeBytes, warnings, severity] : cases) {
        SCOPED_TRACE(freeBytes);
        const auto summary =
            computePreflightSummary(inputFor(source.path() / "CARD"), systemWithFree(freeBytes));
        EXPECT_EQ(summary.sourceText, "CARD: 2 files, 1 KB");
        EXPECT_EQ(testing::warningTexts(summary.warnings), warnings);
        EXPECT_TRUE(summary.cardWarnings.empty());
        EXPECT_EQ(summary.severity(), severity);
    }
}

TEST_F(PreflightSummaryTest, BackupIsCheckedAgainstTheFullSizeAfterThePrimary) {
    TempDir source;
    source.makeFile("a", 1000);
    auto input = inputFor(source.path());
    input.backupDestination = destinations_.path() / "Backup";
    // Both destinations report 1000 free bytes for a source of 1000. The backup is measured
    // against the whole size on its own reading, so it gets the margin warning, just as the
    // primary does.
    const auto summary = computePreflightSummary(input, systemWithFree(1000, true));
    EXPECT_EQ(summary.primaryText, "Primary: Primary, 1 KB free of 2 TB, ext4");
    EXPECT_EQ(summary.backupText, "Backup: Backup, 1 KB free of 2 TB, ext4");
    EXPECT_EQ(testing::warningTexts(summary.warnings),
              (std::vector<std::string>{
                  "Primary destination is read-only",
                  "Primary destination has less than 10% free-space margin",
                  "Backup destination is read-only",
                  "Backup destination has less than 10% free-space margin",
              }));
    // The read-only warnings cause the block; a thin margin alone gives only a warning.
    EXPECT_EQ(summary.severity(), DestinationHealthSeverity::blocked);

    input.backupDestination.reset();
    EXPECT_FALSE(computePreflightSummary(input, systemWithFree(5000)).backupText.has_value());
}

TEST_F(PreflightSummaryTest, IncompleteCountNeverReadsAsReady) {
    TempDir source;
    for (const char* name : {"a", "b", "c", "d"}) {
        source.makeFile(name, 10);
    }
    // Plenty of space, so the count warning is the only one that can appear.
    auto system = systemWithFree(1'000'000);
    system.scanItemCap = 2;
    const auto summary = computePreflightSummary(inputFor(source.path()), system);
    EXPECT_EQ(testing::warningTexts(summary.warnings),
              std::vector<std::string>{"Source was only partly counted (more than 2 items); its "
                                       "size and the free-space check may be too low"});
    EXPECT_EQ(summary.warnings.front().kind, PreflightWarningKind::incompleteSourceCount);
    EXPECT_EQ(summary.severity(), DestinationHealthSeverity::warning);

    // A space shortage seen on the partial count still blocks, and stands before the count warning.
    const auto short_ = computePreflightSummary(inputFor(source.path()), [&] {
        // Two of the four files are counted, 20 bytes, which is already more than the 5 that are
        // free.
        auto tight = systemWithFree(5);
        tight.scanItemCap = 2;
        return tight;
    }());
    ASSERT_EQ(short_.warnings.size(), 2u);
    EXPECT_EQ(short_.warnings[0].text, "Primary destination does not have enough free space");
    EXPECT_EQ(short_.warnings[0].kind, PreflightWarningKind::notEnoughSpace);
    EXPECT_EQ(short_.severity(), DestinationHealthSeverity::blocked);
}

TEST_F(PreflightSummaryTest, AlreadyCopiedWarningStandsLastAfterCardWarnings) {
    TempDir source;
    // The clip has no XML file beside it, which yields a card warning for the already-copied
    // warning to follow.
    source.makeFile("CONTENTS/CLIPS001/A001C001.MXF", 10);
    // This is the job folder: the primary destination joined with the folder name from inputFor.
    destinations_.makeFolder("Primary/Day1");
    const auto input = inputFor(source.path());
    const auto computation = computePreflight(input, systemWithFree(1'000'000));
    // The same volume identifier goes into both fingerprints, so they can be equal only if
    // computePreflight derives its own from this source and the system's identifier.
    EXPECT_EQ(
        computation.sourceFingerprint,
        sourceFingerprint(source.path(), [](const std::filesystem::path&) { return std::string("VOL"); }));
    EXPECT_TRUE(computation.jobFolderExists);

    const auto remembered = [&](const std::string& fingerprint) {
        return fingerprint == computation.sourceFingerprint;
    };
    const auto forgotten = [](const std::string&) {
        return false;
    };
    // One computation is finished twice, with a different answer about the fingerprint each time,
    // so the difference in warnings comes from that answer alone.
    const auto warned = finishPreflight(computation, remembered);
    EXPECT_EQ(warned.cardWarnings,
              (std::vector<PreflightWarning>{
                  {PreflightWarningKind::cameraCardStructure, "A001C001: missing XML sidecar"},
                  {PreflightWarningKind::alreadyCopied, std::string(alreadyCopiedWarning)}}));
    EXPECT_EQ(warned.severity(), DestinationHealthSeverity::warning);
    EXPECT_EQ(testing::warningTexts(finishPreflight(computation, forgotten).cardWarnings),
              std::vector<std::string>{"A001C001: missing XML sidecar"});

    std::filesystem::remove(destinations_.path() / "Primary" / "Day1");
    // The source is unchanged and its fingerprint still counts as remembered, but without the job
    // folder there is no already-copied warning. Both conditions have to hold.
    EXPECT_EQ(
        testing::warningTexts(
            finishPreflight(computePreflight(input, systemWithFree(1'000'000)), remembered).cardWarnings),
        std::vector<std::string>{"A001C001: missing XML sidecar"});
}

} // namespace
} // namespace brimvale
