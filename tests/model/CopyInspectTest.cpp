/*
 * Tests the copy inspection on real temporary trees, first by direct calls to
 * makeCopyInspectResult and scanInspectFiles, then through AppModel::inspectCopy. The direct tests
 * build a source and its destinations and check the compared folder, the counts and the ordered
 * differences. Where permissions matter, a forked child gives up root rights and reports through a
 * pipe or its exit code. Most model tests hold the work in a ManualExecutor: a test has to run the
 * queued task and then drain the posted events before the model shows a result.
 */
#include "ModelTestSupport.h"
#include "model/AppModel.h"
#include "model/CopyInspector.h"
#include "platform/ByteCountFormatter.h"
#include "support/DropFolder.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brimvale {
namespace {

using testing::drainPostedEvents;
using testing::ManualExecutor;
using testing::ModelFixture;
using testing::TempDir;
using testsupport::processEventsUntil;

// A file to create. The table's loop puts source items directly under the scratch folder and
// destination items under D.
struct Item {
    const char* path;
    std::size_t size;
};

// One difference as "<issue> <relative path>".
std::vector<std::string> differenceLines(const CopyInspectDestinationResult& entry) {
    // The order of the entry is kept, so comparing these lines also checks how the differences are
    // sorted. Sizes and detail texts are left out.
    std::vector<std::string> lines;
    for (const auto& difference : entry.differences) {
        lines.push_back(std::string(rawValue(difference.issue)) + " " + difference.relativePath);
    }
    return lines;
}

// One row: the trees to build, the arguments of the call and the expected entry for its single
// destination.
struct InspectCase {
    const char* what;
    std::vector<Item> source;
    // Under the destination root D.
    std::vector<Item> destination;
    // (link, target) pairs, relative to the scratch folder.
    std::vector<std::pair<const char*, const char*>> links;
    // The source, relative to the scratch folder ("CARD" unless it is a file).
    const char* sourcePath;
    // Name of a candidate folder below D. When empty, D itself and the folder named after the
    // source remain as candidates.
    const char* preferredFolderName;
    // Relative to D; "" for D itself.
    const char* comparedRoot;
    // Ignored names and links are not counted: the row with .DS_Store, ._1.mov and .Trashes beside
    // A/1.mov expects 1.
    std::int64_t sourceFiles;
    // Covers the compared root, not all of D. With both Job/A/1.mov and CARD/A/1.mov present and
    // Job chosen, the count is 1.
    std::int64_t destinationFiles;
    // Files with the same relative path and the same size on both sides. In the first row A/1.mov
    // has 100 bytes twice and counts, while A/2.mov has 200 against 150 and does not, which gives
    // 1.
    std::int64_t matching;
    // Ordered by plain character value, so B/x.mov comes before a/x.mov.
    std::vector<std::string> differences;
    // Extra files are enough to make this false, even when the whole source was found in the
    // destination.
    bool clean;
};

// The rows settle which folder is compared: D itself, the job folder or the source-named folder,
// with the earlier one winning when they match equally well. For example, with A/1.mov in both D
// and D/Job, D is taken, so Job/A/1.mov becomes an extra file and the counts are 1 source, 2
// destination and 1 matching. If no candidate fits, D is compared, and an unrelated folder such as
// Other is not tried as a root.
TEST(CopyInspector, FolderChoiceAndComparison) {
    const InspectCase cases[] = {
        {"the job folder matches the sample",
         {{"CARD/A/1.mov", 100}, {"CARD/A/2.mov", 200}},
         {{"Job/A/1.mov", 100}, {"Job/A/2.mov", 150}},
         {},
         "CARD",
         "Job",
         "Job",
         2,
         2,
         1,
         {"Size mismatch A/2.mov"},
         false},
        {"neither job folder nor source-named folder: D itself",
         {{"CARD/A/1.mov", 100}},
         {{"Other/A/1.mov", 100}},
         {},
         "CARD",
         "Job",
         "",
         1,
         1,
         0,
         {"Missing A/1.mov", "Extra Other/A/1.mov"},
         false},
        {"equal samples: the earlier candidate (job folder) wins",
         {{"CARD/A/1.mov", 100}},
         {{"Job/A/1.mov", 100}, {"CARD/A/1.mov", 100}},
         {},
         "CARD",
         "Job",
         "Job",
         1,
         1,
         1,
         {},
         true},
        {"D itself matches as many as the job folder: D wins",
         {{"CARD/A/1.mov", 100}},
         {{"A/1.mov", 100}, {"Job/A/1.mov", 100}},
         {},
         "CARD",
         "Job",
         "",
         1,
         2,
         1,
         {"Extra Job/A/1.mov"},
         false},
        {"empty preferred name: D or the source-named folder",
         {{"CARD/A/1.mov", 100}},
         {{"CARD/A/1.mov", 100}},
         {},
         "CARD",
         "",
         "CARD",
         1,
         1,
         1,
         {},
         true},
        {"single-file source with its copy in D",
         {{"clip.mov", 10}},
         {{"clip.mov", 10}, {"other.mov", 3}},
         {},
         "clip.mov",
         "Job",
         "clip.mov",
         1,
         1,
         1,
         {},
         true},
        {"single-file source without its copy: D is walked",
         {{"clip.mov", 10}},
         {{"x/other.mov", 3}},
         {},
         "clip.mov",
         "Job",
         "",
         1,
         1,
         0,
         {"Missing clip.mov", "Extra x/other.mov"},
         false},
        {"bookkeeping and system names are ignored on both sides",
         {{"CARD/A/1.mov", 5}, {"CARD/.DS_Store", 1}, {"CARD/A/._1.mov", 1}, {"CARD/.Trashes/501/x", 1}},
         {{"CARD/A/1.mov", 5},
          {"CARD/_BRIMVALE_COPY_REPORT.txt", 9},
          {"CARD/_BRIMVALE_MD5_MANIFEST.md5", 9},
          {"CARD/A/.DS_Store", 2},
          {"CARD/__MACOSX/A/x", 2}},
         {},
         "CARD",
         "",
         "CARD",
         1,
         1,
         1,
         {},
         true},
        {"hidden files are compared",
         {{"CARD/A/1.mov", 5}, {"CARD/.hidden/take.wav", 7}, {"CARD/A/.clip.xml", 3}},
         {{"CARD/A/1.mov", 5}, {"CARD/A/.clip.xml", 4}},
         {},
         "CARD",
         "",
         "CARD",
         3,
         2,
         1,
         {"Missing .hidden/take.wav", "Size mismatch A/.clip.xml"},
         false},
        {"links are neither counted nor followed, loops end",
         {{"CARD/A/1.mov", 5}},
         {{"CARD/A/1.mov", 5}},
         {{"CARD/A/loop", ".."},
          {"CARD/link.mov", "A/1.mov"},
          {"D/CARD/B", "../../CARD"},
          {"D/CARD/x.mov", "A/1.mov"}},
         "CARD",
         "",
         "CARD",
         1,
         1,
         1,
         {},
         true},
        {"ordinal path order: upper case before lower case",
         {{"CARD/a/x.mov", 1}, {"CARD/B/x.mov", 1}},
         {{"keep.txt", 1}},
         {},
         "CARD",
         "",
         "",
         2,
         1,
         0,
         {"Missing B/x.mov", "Missing a/x.mov", "Extra keep.txt"},
         false},
    };
    for (const InspectCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir disk;
        for (const Item& item : c.source) {
            disk.makeFile(item.path, item.size);
        }
        const auto destination = disk.makeFolder("D");
        for (const Item& item : c.destination) {
            disk.makeFile(std::filesystem::path("D") / item.path, item.size);
        }
        // The target is stored as written and resolved from the folder that holds the link.
        // CARD/A/loop with target ".." therefore leads back to CARD, and D/CARD/B with
        // "../../CARD" leads into the source. The links come after the files because their parent
        // folders must already exist.
        for (const auto& [link, target] : c.links) {
            std::filesystem::create_symlink(target, disk / link);
        }
        const CopyInspectResult result =
            makeCopyInspectResult(disk / c.sourcePath, {{"Primary", destination}}, c.preferredFolderName);
        ASSERT_EQ(result.destinations.size(), 1u);
        const auto& entry = result.destinations[0];
        EXPECT_EQ(entry.title, "Primary");
        EXPECT_EQ(entry.destinationURL, destination);
        // Joining an empty path would add a trailing separator, and "D/" does not compare equal to
        // "D", so the empty case uses the destination unchanged.
        EXPECT_EQ(entry.comparedRootURL,
                  std::string(c.comparedRoot).empty() ? destination : destination / c.comparedRoot);
        EXPECT_EQ(entry.sourceFileCount, c.sourceFiles);
        EXPECT_EQ(entry.destinationFileCount, c.destinationFiles);
        EXPECT_EQ(entry.matchingFileCount, c.matching);
        EXPECT_EQ(differenceLines(entry), c.differences);
        // The message is evaluated only when the check fails, that is when there is an error, so
        // front() is not called on an empty list.
        EXPECT_TRUE(entry.errors.empty()) << entry.errors.front();
        EXPECT_EQ(result.isClean(), c.clean);
    }
}

// One file differs in size, one is missing and one is extra, which gives a difference of each kind
// in the path order 2, 3, 4. The side that lacks the file has no size at all, as opposed to a size
// of zero.
TEST(CopyInspector, DifferenceDetailsAndSizes) {
    TempDir disk;
    disk.makeFile("CARD/A/2.mov", 200);
    disk.makeFile("CARD/A/3.mov", 7);
    disk.makeFile("D/Job/A/2.mov", 150);
    disk.makeFile("D/Job/A/4.mov", 9);
    const auto result = makeCopyInspectResult(disk / "CARD", {{"Primary", disk / "D"}}, "Job");
    const auto& differences = result.destinations.at(0).differences;
    ASSERT_EQ(differences.size(), 3u);
    // The source has 200 bytes and the copy 150, so the text reports 50. It is built with the same
    // formatter to keep the test independent of how byte counts are written.
    EXPECT_EQ(differences[0].detail, "Difference: " + platform::formatByteCount(50));
    EXPECT_EQ(differences[0].sourceSize, 200);
    EXPECT_EQ(differences[0].destinationSize, 150);
    EXPECT_EQ(differences[1].detail, "Destination file is missing");
    EXPECT_EQ(differences[1].sourceSize, 7);
    EXPECT_FALSE(differences[1].destinationSize.has_value());
    EXPECT_EQ(differences[2].detail, "File exists only in destination");
    EXPECT_FALSE(differences[2].sourceSize.has_value());
    EXPECT_EQ(differences[2].destinationSize, 9);
    // Separate differences have to be distinguishable by id.
    EXPECT_FALSE(differences[0].id == differences[1].id);
}

// A missing destination does not cut the inspection short: its entry carries an error and lists
// the whole source as missing, and the other destination is still compared in full.
TEST(CopyInspector, MissingRootsAndBothDestinations) {
    TempDir disk;
    disk.makeFile("CARD/a.mov", 1);
    disk.makeFile("CARD/b.mov", 1);
    disk.makeFile("Backup/CARD/a.mov", 1);
    disk.makeFile("Backup/CARD/b.mov", 1);
    // The preferred name is empty, so the two matches expected for Backup also show that its CARD
    // folder was found by the source's name.
    const auto result =
        makeCopyInspectResult(disk / "CARD", {{"Primary", disk / "Gone"}, {"Backup", disk / "Backup"}}, "");
    ASSERT_EQ(result.destinations.size(), 2u);
    const auto& primary = result.destinations[0];
    EXPECT_EQ(primary.title, "Primary");
    EXPECT_EQ(primary.errors, std::vector<std::string>{"Path does not exist: " + (disk / "Gone").native()});
    EXPECT_EQ(differenceLines(primary), (std::vector<std::string>{"Missing a.mov", "Missing b.mov"}));
    EXPECT_EQ(primary.destinationFileCount, 0);
    const auto& backup = result.destinations[1];
    EXPECT_EQ(backup.title, "Backup");
    EXPECT_EQ(backup.matchingFileCount, 2);
    EXPECT_TRUE(backup.errors.empty());
    EXPECT_FALSE(result.isClean());

    // A missing source has no entry of its own; its error is reported under the destination.
    const auto gone = makeCopyInspectResult(disk / "NoCard", {{"Primary", disk / "Backup"}}, "");
    EXPECT_EQ(gone.destinations.at(0).errors.front(), "Path does not exist: " + (disk / "NoCard").native());
}

TEST(CopyInspector, DifferencesStopAtTheCapWhileCountsCoverEverything) {
    TempDir disk;
    for (int index = 0; index < 2500; ++index) {
        // Starting at 10000 gives all names five digits, so the order by characters is also the
        // order by number.
        disk.makeFile("CARD/clips/" + std::to_string(10000 + index) + ".mov", 1);
    }
    disk.makeFolder("D");
    const auto result = makeCopyInspectResult(disk / "CARD", {{"Primary", disk / "D"}}, "");
    const auto& entry = result.destinations.at(0);
    EXPECT_EQ(entry.sourceFileCount, 2500);
    // The list is cut at the limit, while the counts beside it still cover all 2500 missing files.
    EXPECT_EQ(entry.differences.size(), inspectDifferenceLimit);
    EXPECT_EQ(entry.differenceCount, 2500) << "the count covers the differences not listed";
    EXPECT_EQ(entry.issueCount(), 2500);
    EXPECT_EQ(entry.differences.front().relativePath, "clips/10000.mov");
    // The list starts at 10000 and ends at 11999, so it holds the first 2000 paths in order and
    // not an arbitrary selection.
    EXPECT_EQ(entry.differences.back().relativePath, "clips/11999.mov");
}

TEST(CopyInspector, ScanStopsAfterTheLimitAndKeepsRootFileNames) {
    TempDir disk;
    for (int index = 0; index < 20; ++index) {
        disk.makeFile("F/" + std::to_string(index), 1);
    }
    // Only the number of files is checked here, as the order in which a folder is read is not
    // fixed.
    EXPECT_EQ(scanInspectFiles(disk / "F", 7).files.size(), 7u);
    EXPECT_EQ(scanInspectFiles(disk / "F").files.size(), 20u);
    disk.makeFile("._clip.mov", 4);
    // The ignored names apply to the root too: a "._" file passed directly gives no files.
    EXPECT_TRUE(scanInspectFiles(disk / "._clip.mov").files.empty());
    const auto single = scanInspectFiles(disk / "F/3");
    ASSERT_EQ(single.files.size(), 1u);
    // A file given as the root is listed under its own name, since its path relative to itself
    // would hold no name to compare.
    EXPECT_EQ(single.files.begin()->first, "3");
}

// --- Items that cannot be read ---------------------------------------------------------------------

// The differences and errors of an inspection run with the rights of `uid` (when root) in a child
// process, one per line: "<issue> <path>", then "error <text>".
std::vector<std::string> inspectAs(uid_t uid, const std::filesystem::path& source,
                                   const std::filesystem::path& destination) {
    // Carries the child's report back, because results built in the child's memory do not reach
    // the parent.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return {"pipe failed"};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // The extra groups and the group are given up while the process is still root, because
        // after setuid it may no longer change them. Leftover groups could grant access that the
        // test means to deny. When not started as root, the child keeps the current user and `uid`
        // goes unused.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) {
            ::_exit(3);
        }
        const auto result = makeCopyInspectResult(source, {{"Primary", destination}}, "");
        std::ostringstream out;
        for (const auto& line : differenceLines(result.destinations.at(0))) {
            out << line << "\n";
        }
        for (const auto& error : result.destinations.at(0).errors) {
            out << "error " << error << "\n";
        }
        // Written last and in all cases, so a report without differences or errors still has one
        // line.
        out << "clean " << result.isClean() << "\n";
        const std::string text = out.str();
        // The report goes out in a single write, and a partial one counts as failure, so a
        // shortened report is not compared as if it were whole.
        const bool written =
            ::write(pipeFds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 4);
    }
    ::close(pipeFds[1]);
    // The parent's write end has to be closed before this point. While it stays open, read would
    // wait for more data after the child has gone and not report the end.
    std::string text;
    char buffer[4096];
    // Reading to the end comes before waitpid: a child blocked on a full pipe could not exit, and
    // the parent would wait for it forever.
    for (ssize_t count; (count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The text is dropped when the child failed, and the single line returned makes the caller's
    // comparison fail with a readable reason.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {"child failed"};
    }
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Items that cannot be read must appear in the result. A folder that cannot be listed gives a
// difference for the folder and an error with the system's reason; a file whose attributes cannot
// be read gives a difference alone.
TEST(CopyInspector, UnreadableSourceItemsAreDifferencesNotSilence) {
    constexpr uid_t nobody = 65534;
    TempDir disk;
    disk.makeFile("CARD/ok.mov", 3);
    disk.makeFile("D/CARD/ok.mov", 3);
    // Listed but not searchable: the names are there, their attributes are not.
    disk.makeFile("CARD/noattr/clip.mov", 5);
    // The copy exists and is readable. It must not be reported as extra when its source cannot be
    // examined.
    disk.makeFile("D/CARD/noattr/clip.mov", 5);
    // Not listable at all.
    disk.makeFile("CARD/closed/clip2.mov", 5);
    // An unreadable ignored folder stays ignored.
    disk.makeFolder("CARD/.Trashes");
    // The other user needs access to everything except the folders under test, so these modes are
    // set explicitly and do not depend on the umask. The empty name stands for the scratch folder
    // itself.
    for (const char* folder : {"", "CARD", "D", "D/CARD", "D/CARD/noattr"}) {
        ::chmod((disk / folder).c_str(), 0755);
    }
    ::chmod((disk / "CARD/noattr").c_str(), 0644);
    ::chmod((disk / "CARD/closed").c_str(), 0311);
    ::chmod((disk / "CARD/.Trashes").c_str(), 0);
    // The modes set above deny the owner and other users alike, so the result is the same whether
    // the child switches to `nobody` or stays the ordinary user who made the files.
    const auto lines = inspectAs(nobody, disk / "CARD", disk / "D");
    // The clip inside closed is not named, because its folder could not be listed. The matching
    // ok.mov and the ignored .Trashes leave no line.
    const std::vector<std::string> expected{
        "Unreadable closed",
        "Unreadable noattr/clip.mov",
        "error " + (disk / "CARD/closed").native() + ": Permission denied",
        "clean 0",
    };
    EXPECT_EQ(lines, expected);
    ::chmod((disk / "CARD/noattr").c_str(), 0755);
    ::chmod((disk / "CARD/closed").c_str(), 0755);
    ::chmod((disk / "CARD/.Trashes").c_str(), 0755);
}

// When the source folder itself cannot be listed there is nothing to compare, and both
// destinations have to say so.
TEST(CopyInspector, SourceThatCannotBeEnumeratedIsAnErrorForEveryDestination) {
    TempDir disk;
    disk.makeFile("CARD/a.mov", 1);
    // The scratch folder and both destinations are opened to other users, which leaves CARD as the
    // one place the child cannot list.
    for (const char* folder : {"", "D1", "D2"}) {
        disk.makeFolder(folder);
        ::chmod((disk / folder).c_str(), 0755);
    }
    ::chmod((disk / "CARD").c_str(), 0311);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(3);
        }
        const auto result =
            makeCopyInspectResult(disk / "CARD", {{"Primary", disk / "D1"}, {"Backup", disk / "D2"}}, "");
        const std::string expected = "Could not enumerate: " + (disk / "CARD").native();
        // Stays true only if there are two entries and each holds exactly the expected error. The
        // exit code also requires the result not to be clean, so an unreadable source cannot pass
        // for an empty one.
        bool everywhere = result.destinations.size() == 2;
        for (const auto& entry : result.destinations) {
            everywhere = everywhere && entry.errors == std::vector<std::string>{expected};
        }
        ::_exit(everywhere && !result.isClean() ? 0 : 1);
    }
    // The child has to end before CARD gets its mode back, or it might find the folder readable.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod((disk / "CARD").c_str(), 0755);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// --- The model's Inspect Copy ----------------------------------------------------------------------

class InspectCopyModelTest : public ::testing::Test, protected ModelFixture {
protected:
    // With holdInspections the work waits in `inspections` until the test runs it, which makes the
    // busy state observable. Otherwise the environment's own executor stays in place.
    std::unique_ptr<AppModel> makeModel(bool holdInspections) {
        auto env = environment();
        if (holdInspections) {
            env.inspectExecutor = inspections.executor();
        }
        return std::make_unique<AppModel>(std::move(env));
    }

    // The models are locals of the test bodies, so they are destroyed before this queue and the
    // folders they work on.
    ManualExecutor inspections;
    TempDir disk;
};

// The source is checked first, then the primary destination; a backup alone does not replace it.
// No task may be queued for a refused request.
TEST_F(InspectCopyModelTest, RefusalsNeedASourceAndAPrimaryDestination) {
    disk.makeFile("CARD/a.mov", 1);
    disk.makeFolder("Backup");
    auto model = makeModel(true);
    model->inspectCopy();
    EXPECT_EQ(model->alertMessage(), "Select a source folder or file first.");
    EXPECT_TRUE(model->isShowingAlert());
    EXPECT_FALSE(model->isInspectingCopy());

    // Cleared so that the later check proves the second refusal raised the alert again.
    model->setShowingAlert(false);
    testsupport::dropFolder(*model, DropRole::source, disk / "CARD");
    testsupport::dropFolder(*model, DropRole::backupDestination, disk / "Backup");
    model->inspectCopy();
    EXPECT_EQ(model->alertMessage(), "Set a destination folder or file first.");
    EXPECT_TRUE(model->isShowingAlert());
    EXPECT_FALSE(model->isInspectingCopy());
    EXPECT_EQ(inspections.pending(), 0u);
}

TEST_F(InspectCopyModelTest, CurrentSetupComparesPrimaryAndBackupUnderThePendingFolderName) {
    disk.makeFile("CARD/a.mov", 4);
    disk.makeFile("Primary/Day1/a.mov", 4);
    disk.makeFile("Backup/Day1/a.mov", 3);
    auto model = makeModel(true);
    testsupport::dropFolder(*model, DropRole::source, disk / "CARD");
    testsupport::dropFolder(*model, DropRole::destination, disk / "Primary");
    testsupport::dropFolder(*model, DropRole::backupDestination, disk / "Backup");
    model->setFolderNameInput("Day1");
    model->inspectCopy();
    // The model is busy from the call itself, before the task has run, and refuses to offer
    // another inspection meanwhile.
    EXPECT_TRUE(model->isInspectingCopy());
    EXPECT_FALSE(model->canInspectCopy());
    EXPECT_FALSE(model->copyInspectResult().has_value());
    ASSERT_EQ(inspections.pending(), 1u);
    // Running the task only does the comparison. The model takes over the result when the posted
    // event is handled, hence the drain that follows.
    inspections.runNext();
    drainPostedEvents();
    EXPECT_FALSE(model->isInspectingCopy());
    EXPECT_TRUE(model->isShowingCopyInspector());
    ASSERT_TRUE(model->copyInspectResult().has_value());
    const auto& result = *model->copyInspectResult();
    EXPECT_EQ(result.sourceURL, disk / "CARD");
    ASSERT_EQ(result.destinations.size(), 2u);
    // Day1 is the name typed for the folder, and it is used below both destinations. The primary
    // copy has the source's 4 bytes and matches; the backup copy has 3 and is a size mismatch.
    EXPECT_EQ(result.destinations[0].comparedRootURL, disk / "Primary/Day1");
    EXPECT_EQ(result.destinations[0].matchingFileCount, 1);
    EXPECT_EQ(result.destinations[1].title, "Backup");
    EXPECT_EQ(differenceLines(result.destinations[1]), std::vector<std::string>{"Size mismatch a.mov"});
}

TEST_F(InspectCopyModelTest, OnlyTheLatestOfOverlappingInspectionsPublishes) {
    disk.makeFile("CARD/a.mov", 4);
    disk.makeFile("Primary/CARD/a.mov", 4);
    // One byte against the source's 4, so the job's result shows a mismatch, while the current
    // setup would give a clean one. That tells the two requests apart.
    disk.makeFile("JobDest/Job/a.mov", 1);
    auto model = makeModel(true);
    testsupport::dropFolder(*model, DropRole::source, disk / "CARD");
    testsupport::dropFolder(*model, DropRole::destination, disk / "Primary");
    const BatchJob job(disk / "CARD", disk / "JobDest", std::nullopt, "Job", ChecksumMode::md5, true, false);

    // Either order of completion: the earlier request never publishes, never ends the busy state.
    for (const bool earlierFinishesFirst : {true, false}) {
        SCOPED_TRACE(earlierFinishesFirst ? "earlier finishes first" : "earlier finishes last");
        model->inspectCopy();
        model->inspectCopy(job);
        ASSERT_EQ(inspections.pending(), 2u);
        // Index 0 is the request made first, for the current setup, and index 1 is the one for the
        // job.
        inspections.runAt(earlierFinishesFirst ? 0 : 1);
        drainPostedEvents();
        // After the outdated request has finished, the model must still be busy and show nothing.
        // In this round the newer task has not run yet.
        if (earlierFinishesFirst) {
            EXPECT_TRUE(model->isInspectingCopy());
            EXPECT_FALSE(model->copyInspectResult().has_value());
        }
        // Runs the task that is left. In the second round that is the outdated one, and the checks
        // below show that its late result does not replace the job's.
        inspections.runNext();
        drainPostedEvents();
        EXPECT_FALSE(model->isInspectingCopy());
        ASSERT_TRUE(model->copyInspectResult().has_value());
        const auto& entry = model->copyInspectResult()->destinations.at(0);
        EXPECT_EQ(entry.comparedRootURL, disk / "JobDest/Job");
        EXPECT_EQ(differenceLines(entry), std::vector<std::string>{"Size mismatch a.mov"});
    }
}

TEST_F(InspectCopyModelTest, RunsOnItsOwnThreadAndSurvivesTheModel) {
    disk.makeFile("CARD/a.mov", 4);
    disk.makeFile("Primary/CARD/a.mov", 4);
    {
        auto model = makeModel(false);
        testsupport::dropFolder(*model, DropRole::source, disk / "CARD");
        testsupport::dropFolder(*model, DropRole::destination, disk / "Primary");
        model->inspectCopy();
        // The work runs on another thread and its completion arrives as an event, so the test has
        // to process events while it waits.
        ASSERT_TRUE(processEventsUntil([&] { return !model->isInspectingCopy(); }));
        ASSERT_TRUE(model->copyInspectResult().has_value());
        EXPECT_TRUE(model->copyInspectResult()->isClean());
        // A second inspection still running when the model goes is stopped and joined.
        model->inspectCopy();
    }
    // Handles whatever the second inspection may have posted, now that the model is gone; such an
    // event must not reach the destroyed model.
    drainPostedEvents();
}

} // namespace
} // namespace brimvale
