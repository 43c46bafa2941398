/*
 * Tests how an AppModel schedules, publishes and discards the check of a source against its
 * destinations. Dropping a folder puts a task on the executor that the fixture hands to the model;
 * the test runs that task by hand and then drains the posted events, so the states before and
 * between these two steps can be observed. Source folders are real files in a temporary directory,
 * while free space and the read-only flag come from a fake volume reading. Adding to the batch
 * runs the same check within the call, and several tests compare it with the background result.
 */
#include "ModelTestSupport.h"
#include "model/AlreadyCopied.h"
#include "model/AppModel.h"
#include "support/AddToBatch.h"
#include "support/DropFolder.h"

#include <gtest/gtest.h>
#include <optional>

namespace brimvale {
namespace {

using testing::drainPostedEvents;
using testing::ModelFixture;
using testing::TempDir;

class PreflightWiringTest : public ::testing::Test, protected ModelFixture {
protected:
    // The sizes are part of the expectations: 600 + 400 = 1000 bytes is what "2 files, 1 KB" and
    // the 999, 1000, 1099 and 1100 byte limits below are built on. Changing a file of CARD_A means
    // reworking those numbers too.
    void SetUp() override {
        source = disk.makeFolder("CARD_A");
        disk.makeFile("CARD_A/clip1.mov", 600);
        disk.makeFile("CARD_A/.hidden", 400);
        otherSource = disk.makeFolder("CARD_B");
        disk.makeFile("CARD_B/clip.mov", 10);
        primary = disk.makeFolder("Primary");
        backup = disk.makeFolder("Backup");
    }

    // Every destination reports this much free space of a 1 TB volume.
    std::unique_ptr<AppModel> makeModel(std::int64_t availableBytes = std::int64_t{1} << 40,
                                        bool readOnly = false,
                                        std::int64_t scanItemCap = preflightScanItemCap) {
        auto env = environment();
        // Captures by value because the callback moves into the model and runs after makeModel has
        // returned; references to the parameters would dangle. The path is ignored, so the primary
        // and the backup get the same reading.
        env.preflightSystem.readVolume = [=](const std::filesystem::path&) {
            DestinationVolumeReading reading;
            reading.availableBytes = availableBytes;
            reading.totalBytes = 1'000'000'000'000;
            reading.format = "ext4";
            reading.isLocal = true;
            reading.isReadOnly = readOnly;
            return reading;
        };
        env.preflightSystem.scanItemCap = scanItemCap;
        return std::make_unique<AppModel>(std::move(env));
    }

    // The loop asks for the pending count again after each task, so work queued by a task is run
    // as well. Draining comes last because results reach the model as posted events. Work queued
    // by an event handler during the drain would stay in the executor.
    void runAllBackgroundWork() {
        while (executor.pending() > 0) {
            executor.runNext();
        }
        drainPostedEvents();
    }

    // Belongs to the fixture, so a model held by a local variable of a test body is destroyed
    // before this directory object.
    TempDir disk;
    std::filesystem::path source;
    std::filesystem::path otherSource;
    std::filesystem::path primary;
    std::filesystem::path backup;
};

TEST_F(PreflightWiringTest, RefreshRunsInTheBackgroundAndPublishesOnTheMainThread) {
    auto model = makeModel();
    testsupport::dropFolder(*model, DropRole::source, source);
    EXPECT_EQ(executor.pending(), 0u) << "no primary yet: nothing to check";
    EXPECT_FALSE(model->preflightSummary().has_value());
    testsupport::dropFolder(*model, DropRole::destination, primary);
    // The primary completes the pair and queues exactly one task. The summary is still empty at
    // this point, which shows that the drop itself neither scans nor publishes.
    ASSERT_EQ(executor.pending(), 1u);
    EXPECT_FALSE(model->preflightSummary().has_value());
    runAllBackgroundWork();
    ASSERT_TRUE(model->preflightSummary().has_value());
    // Hidden files count: the copy takes them too.
    EXPECT_EQ(model->preflightSummary()->sourceText, "CARD_A: 2 files, 1 KB");
    EXPECT_EQ(model->preflightSummary()->severity(), DestinationHealthSeverity::ready);

    // Writing the same source again refreshes again.
    model->setSelectedSourceURL(source);
    // The earlier work has been run to the end, so this one pending task can come only from the
    // repeated assignment. A setter that skipped equal values would leave 0 here.
    EXPECT_EQ(executor.pending(), 1u);
}

TEST_F(PreflightWiringTest, AResultForAnEarlierSourceIsDropped) {
    auto model = makeModel();
    testsupport::dropFolder(*model, DropRole::destination, primary);
    testsupport::dropFolder(*model, DropRole::source, source);
    testsupport::dropFolder(*model, DropRole::source, otherSource);
    // Replacing the source does not withdraw its task: both are still queued. The protection
    // therefore has to lie in ignoring the outdated outcome.
    ASSERT_EQ(executor.pending(), 2u);
    executor.runNext();
    // Draining between the two tasks is essential. If both ran first, the second result would
    // cover up a first one that had been published by mistake.
    drainPostedEvents();
    EXPECT_FALSE(model->preflightSummary().has_value()) << "the first source's result must not be shown";
    executor.runNext();
    drainPostedEvents();
    ASSERT_TRUE(model->preflightSummary().has_value());
    EXPECT_EQ(model->preflightSummary()->sourceText, "CARD_B: 1 files, 10 bytes");
}

TEST_F(PreflightWiringTest, ClearingTheSourceClearsTheSummaryAndDropsTheScanInFlight) {
    auto model = makeModel();
    testsupport::dropFolder(*model, DropRole::destination, primary);
    testsupport::dropFolder(*model, DropRole::source, source);
    runAllBackgroundWork();
    ASSERT_TRUE(model->preflightSummary().has_value());
    // Puts a new scan in flight while a summary is already showing, so that the next line has both
    // to clear.
    model->setSelectedSourceURL(source);
    model->setSelectedSourceURL(std::nullopt);
    // Checked before any work runs: the summary goes away within the setter call, without waiting
    // for the executor.
    EXPECT_FALSE(model->preflightSummary().has_value());
    // Runs the scan left over from the cleared source. If its result were accepted, the old
    // summary would come back.
    runAllBackgroundWork();
    EXPECT_FALSE(model->preflightSummary().has_value());
}

// Unlike a change of source, a change of backup does not make earlier results unusable: the source
// is the same, so an outdated summary is shown until the next one replaces it.
TEST_F(PreflightWiringTest, AResultForAnEarlierBackupIsShownUntilTheNewOneArrives) {
    auto model = makeModel();
    testsupport::dropFolder(*model, DropRole::source, source);
    testsupport::dropFolder(*model, DropRole::destination, primary);
    runAllBackgroundWork();
    const auto other = disk.makeFolder("Other");
    // The queue is empty before these two drops, so the first runNext below belongs to the folder
    // Backup and the second to Other.
    testsupport::dropFolder(*model, DropRole::backupDestination, backup);
    testsupport::dropFolder(*model, DropRole::backupDestination, other);
    executor.runNext();
    drainPostedEvents();
    ASSERT_TRUE(model->preflightSummary().has_value());
    // rfind with position 0 tests for a prefix, here the label followed by the folder's name. A
    // missing backup text becomes an empty string, which yields npos and fails the expectation
    // instead of throwing.
    EXPECT_EQ(model->preflightSummary()->backupText.value_or("").rfind("Backup: Backup,", 0), 0u);
    executor.runNext();
    drainPostedEvents();
    EXPECT_EQ(model->preflightSummary()->backupText.value_or("").rfind("Backup: Other,", 0), 0u);
}

TEST_F(PreflightWiringTest, SeverityFollowsTheDestinationsRoom) {
    // The source holds 1000 bytes (hidden file included); the margin is 1100 bytes.
    struct SeverityCase {
        const char* what;
        std::int64_t available;
        bool readOnly;
        DestinationHealthSeverity expected;
        // Compared as a whole list, so an extra warning or a different order fails the row.
        std::vector<std::string> warnings;
    };
    // The rows sit on both sides of each limit: 1100 is ready and 1099 warns, 1000 warns and 999
    // blocks, so the exact value still counts as enough. At 999 the margin is missed too, yet only
    // the stronger warning is expected. The read-only row has ample room, so its block comes from
    // the flag alone.
    const SeverityCase cases[] = {
        {"ample room", 1'000'000, false, DestinationHealthSeverity::ready, {}},
        {"exactly the margin", 1100, false, DestinationHealthSeverity::ready, {}},
        {"inside the margin",
         1099,
         false,
         DestinationHealthSeverity::warning,
         {"Primary destination has less than 10% free-space margin"}},
        {"exactly the source size",
         1000,
         false,
         DestinationHealthSeverity::warning,
         {"Primary destination has less than 10% free-space margin"}},
        {"too small",
         999,
         false,
         DestinationHealthSeverity::blocked,
         {"Primary destination does not have enough free space"}},
        {"read-only",
         1'000'000,
         true,
         DestinationHealthSeverity::blocked,
         {"Primary destination is read-only"}},
    };
    for (const SeverityCase& row : cases) {
        SCOPED_TRACE(row.what);
        // The reading is fixed when the model is built, so each row needs a model of its own. This
        // also keeps jobs and alerts from carrying over.
        auto model = makeModel(row.available, row.readOnly);
        testsupport::dropFolder(*model, DropRole::source, source);
        testsupport::dropFolder(*model, DropRole::destination, primary);
        runAllBackgroundWork();
        ASSERT_TRUE(model->preflightSummary().has_value());
        EXPECT_EQ(testing::warningTexts(model->preflightSummary()->warnings), row.warnings);
        EXPECT_EQ(model->preflightSummary()->severity(), row.expected);

        // Add To Batch runs the same check on the spot and refuses a blocked setup.
        testsupport::addToBatch(*model);
        if (row.expected == DestinationHealthSeverity::blocked) {
            EXPECT_TRUE(model->jobs().empty());
            // The alert is the heading followed by the warnings. Calling front() requires a
            // blocked row to list at least one warning.
            EXPECT_EQ(model->alertMessage(), TextLines({"Preflight failed:", row.warnings.front()}));
        } else {
            EXPECT_EQ(model->jobs().size(), 1u);
            EXPECT_FALSE(model->isShowingAlert());
        }
    }
}

TEST_F(PreflightWiringTest, ABlockedAddListsEveryDestinationWarningAndKeepsTheNameInputs) {
    // With 10 bytes free for a source of 1000 and the read-only flag set, both problems apply to
    // both destinations.
    auto model = makeModel(10, true);
    testsupport::dropFolder(*model, DropRole::source, source);
    testsupport::dropFolder(*model, DropRole::destination, primary);
    testsupport::dropFolder(*model, DropRole::backupDestination, backup);
    model->setFolderNameInput("Day 1");
    // No background work has been run here, so the alert and the summary below come from the check
    // made inside this call. The expected order is primary before backup, and read-only before
    // lack of space.
    testsupport::addToBatch(*model);
    EXPECT_EQ(model->alertMessage(), TextLines({"Preflight failed:", "Primary destination is read-only",
                                                "Primary destination does not have enough free space",
                                                "Backup destination is read-only",
                                                "Backup destination does not have enough free space"}));
    EXPECT_EQ(model->preflightSummary()->severity(), DestinationHealthSeverity::blocked);
    EXPECT_EQ(model->folderNameInput(), "Day 1");
    EXPECT_TRUE(model->jobs().empty());
}

// SetUp leaves two files in CARD_A and the loop adds six, so the scan meets its cap of 4 before it
// has seen all 8. Room is ample, which leaves the incomplete count as the reason for a severity
// other than ready.
TEST_F(PreflightWiringTest, AnIncompleteCountIsWarnedNotReportedAsReady) {
    for (int index = 0; index < 6; ++index) {
        disk.makeFile("CARD_A/more/file" + std::to_string(index), 1);
    }
    auto model = makeModel(std::int64_t{1} << 40, false, 4);
    testsupport::dropFolder(*model, DropRole::source, source);
    testsupport::dropFolder(*model, DropRole::destination, primary);
    runAllBackgroundWork();
    ASSERT_TRUE(model->preflightSummary().has_value());
    EXPECT_NE(model->preflightSummary()->severity(), DestinationHealthSeverity::ready);
    EXPECT_FALSE(model->preflightSummary()->warnings.empty());
}

// A001C001 has no XML file beside it and A001C002 has one, so exactly one warning is expected. It
// belongs in cardWarnings, apart from the destination warnings, and raises the severity to warning
// without blocking.
TEST_F(PreflightWiringTest, CameraCardProblemsAreCardWarnings) {
    disk.makeFile("CARD_A/CONTENTS/CLIPS001/A001C001.MXF", 5);
    disk.makeFile("CARD_A/CONTENTS/CLIPS001/A001C002.MXF", 5);
    disk.makeFile("CARD_A/CONTENTS/CLIPS001/A001C002.xml", 5);
    auto model = makeModel();
    testsupport::dropFolder(*model, DropRole::source, source);
    testsupport::dropFolder(*model, DropRole::destination, primary);
    runAllBackgroundWork();
    ASSERT_TRUE(model->preflightSummary().has_value());
    EXPECT_EQ(model->preflightSummary()->cardWarnings,
              (std::vector<PreflightWarning>{
                  {PreflightWarningKind::cameraCardStructure, "A001C001: missing XML sidecar"}}));
    EXPECT_EQ(model->preflightSummary()->severity(), DestinationHealthSeverity::warning);
}

TEST_F(PreflightWiringTest, ASourceCopiedBeforeWarnsWhenSetUpAgainToTheSameDestinations) {
    // A clip without a sidecar, so cardWarnings holds one entry even in the rows that expect no
    // repeat warning. The repeat warning is then the second and last entry.
    disk.makeFile("CARD_A/CONTENTS/CLIPS/A001C009.MXF", 5);
    struct CopiedCase {
        const char* what;
        bool remembered;
        std::optional<std::filesystem::path> existingJobFolder;
        bool expectWarning;
    };
    const CopiedCase cases[] = {
        {"remembered, job folder under the primary", true, primary / "Day1", true},
        {"remembered, job folder only under the backup", true, backup / "Day1", true},
        {"remembered, job folder gone", true, std::nullopt, false},
        {"never copied", false, primary / "Day1", false},
    };
    for (const CopiedCase& row : cases) {
        SCOPED_TRACE(row.what);
        // The rows share one disk. A Day1 folder left by an earlier row would make the "job folder
        // gone" row warn; remove_all accepts a path that does not exist.
        std::filesystem::remove_all(primary / "Day1");
        std::filesystem::remove_all(backup / "Day1");
        if (row.existingJobFolder) {
            std::filesystem::create_directories(*row.existingJobFolder);
        }
        // The settings file outlives each model, so the list is emptied before the next model is
        // built. Otherwise the "never copied" row could find the fingerprint stored by a row
        // before it.
        PreferencesStore(settingsFile).setTextList("copiedSourceFingerprints", {});
        auto model = makeModel();
        if (row.remembered) {
            model->rememberCopiedSource(source);
            // Remembered once a worker has read the source's drive.
            ASSERT_TRUE(
                testsupport::processEventsUntil([&] { return !model->copiedSourceFingerprints().empty(); }));
        }
        model->setFolderNameInput("Day1");
        testsupport::dropFolder(*model, DropRole::source, source);
        testsupport::dropFolder(*model, DropRole::destination, primary);
        testsupport::dropFolder(*model, DropRole::backupDestination, backup);
        runAllBackgroundWork();
        ASSERT_TRUE(model->preflightSummary().has_value());
        const auto& cardWarnings = model->preflightSummary()->cardWarnings;
        // Empty until the callback has answered, which keeps "no answer yet" apart from an answer
        // of false. The callback writes to this local by reference, so the wait below has to come
        // before the end of the row.
        std::optional<bool> warns;
        model->shouldWarnAboutExistingCopiedSource(source, primary, backup, "Day1",
                                                   [&warns](bool answer) { warns = answer; });
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return warns.has_value(); }));
        EXPECT_EQ(*warns, row.expectWarning);
        if (row.expectWarning) {
            ASSERT_EQ(cardWarnings.size(), 2u);
            EXPECT_EQ(cardWarnings.back(), (PreflightWarning{PreflightWarningKind::alreadyCopied,
                                                             std::string(alreadyCopiedWarning)}));
        } else {
            EXPECT_EQ(cardWarnings.size(), 1u);
        }

        // Add To Batch keeps the warning on the job and does not refuse it.
        testsupport::addToBatch(*model);
        ASSERT_EQ(model->jobs().size(), 1u);
        EXPECT_EQ(model->jobs().front()->preflightSummary()->cardWarnings, cardWarnings);
    }
}

// Uses the model's own queue in place of the hand-driven executor, so the test has to process
// events until the summary arrives. The fake reading from makeModel is not installed here, hence
// only the source text is compared and not the severity.
TEST_F(PreflightWiringTest, TheModelsOwnQueueDeliversTheSummary) {
    auto env = environment(false);
    AppModel model(std::move(env));
    testsupport::dropFolder(model, DropRole::source, source);
    testsupport::dropFolder(model, DropRole::destination, primary);
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return model.preflightSummary().has_value(); }));
    EXPECT_EQ(model.preflightSummary()->sourceText, "CARD_A: 2 files, 1 KB");
}

TEST_F(PreflightWiringTest, AModelDestroyedWithWorkInFlightIgnoresTheResult) {
    auto model = makeModel();
    testsupport::dropFolder(*model, DropRole::source, source);
    testsupport::dropFolder(*model, DropRole::destination, primary);
    // The scan is still queued when the model goes away. Running it afterwards must not reach into
    // the destroyed object; getting to the last line without a crash is the whole result.
    model.reset();
    runAllBackgroundWork();
    SUCCEED();
}

} // namespace
} // namespace brimvale
