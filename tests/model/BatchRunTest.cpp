/*
 * Runs whole batches through the model with real files on a scratch disk and checks the outcome in
 * job state, messages and folders. A test makes cards, adds them as jobs, starts a sequential or
 * parallel batch and then waits for the model to report its end, as runs work on their own threads
 * and report back through the event loop. Several tests rebuild the model with a replaced executor
 * or report poster to count, hold back or time those steps. Pausing, stopping, failing and
 * changing the source mid-copy are all done to batches under way.
 */
#include "BatchTestSupport.h"
#include "platform/ByteCountFormatter.h"
#include "platform/Digest.h"
#include "support/AddToBatch.h"
#include "support/DropFolder.h"
#include "support/RunProgram.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>

namespace brimvale {
namespace {

using testing::BatchFixture;
using testing::checksumToolAccepts;
using testing::folderContents;
using testing::HeldReports;
using testsupport::processEventsUntil;

// A seed of one character makes each file 1001 bytes, which is where the 3 * 1001 in the size
// checks comes from. Different seeds give cards with the same names but other contents.
std::map<std::string, std::string> threeFiles(const std::string& seed) {
    return {{"DCIM/A001.MOV", std::string(1000, 'a') + seed},
            {"DCIM/A002.MOV", std::string(1000, 'b') + seed},
            {"AUDIO/ZOOM0001.WAV", std::string(1000, 'c') + seed}};
}

// A card whose own checksum list disagrees with its clip: the copy runs, then verification fails.
std::map<std::string, std::string> cardWithWrongChecksumList() {
    // Thirty-two zeros have the length of an MD5 digest, and two spaces before the path follow the
    // md5sum format, so the line is read as a valid entry with the wrong value.
    return {{"DCIM/A001.MOV", std::string(200'000, 'x')},
            {"sums.md5", std::string(32, '0') + "  DCIM/A001.MOV\n"}};
}

class BatchRunTest : public BatchFixture {};

TEST_F(BatchRunTest, SequentialBatchCopiesEveryJobAndPicksUpAJobAddedWhileItRuns) {
    const auto primary = disk.makeFolder("Primary");
    struct JobCase {
        std::string folder;
        ChecksumMode mode;
        std::string modeText;
    };
    const std::vector<JobCase> cases{
        {"MD5_JOB", ChecksumMode::md5, "MD5"},
        {"SHA_JOB", ChecksumMode::sha256, "SHA-256"},
        {"PLAIN_JOB", ChecksumMode::none, "checksum off"},
        {"LATE_JOB", ChecksumMode::md5, "MD5"},
    };
    std::vector<BatchJob*> jobs;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto card = makeCard("CARD_" + std::to_string(index), threeFiles(std::to_string(index)));
        jobs.push_back(addJob(card, primary, std::nullopt, cases[index].folder, cases[index].mode));
        // Three jobs are queued when the batch starts. The loop's last turn adds LATE_JOB to the
        // running batch, which must pick it up without another start.
        if (index == 2) {
            model->startBatch();
            ASSERT_TRUE(model->isBatchRunning());
            // The first job is already marked as copying when startBatch returns, while a
            // sequential batch leaves the second one waiting.
            EXPECT_EQ(jobs[0]->status(), BatchJobStatus::copying);
            EXPECT_EQ(jobs[1]->status(), BatchJobStatus::queued);
        }
    }
    ASSERT_TRUE(waitForBatchEnd());
    EXPECT_EQ(finalMessages, std::vector<std::string>{"Batch complete."});

    const std::string size = platform::formatByteCount(3 * 1001);
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const JobCase& c = cases[index];
        const BatchJob* job = jobs[index];
        SCOPED_TRACE(c.folder);
        ASSERT_EQ(job->status(), BatchJobStatus::done) << job->detailText();
        // With checksums off the job still ends as done and still writes a report, but it says
        // "Copied" and has neither a manifest nor the verified flag.
        const bool byChecksum = c.mode != ChecksumMode::none;
        EXPECT_EQ(job->detailText(), std::string(byChecksum ? "Verified" : "Copied") + " 3 files (" + size +
                                         ", " + c.modeText + ").");
        EXPECT_EQ(job->verificationCompleted(), byChecksum);
        EXPECT_EQ(job->progress(), 1.0);
        EXPECT_EQ(job->resultFolderURL(), primary / c.folder);
        // The progress row has the same text in both modes; the job's own detail text is what
        // tells them apart.
        EXPECT_EQ(job->primaryCopyProgress().detailText, "Verified 3 files.");
        EXPECT_EQ(job->primaryCopyProgress().phase, CopyPhase::verifying);
        EXPECT_FALSE(job->backupCopyProgress());
        ASSERT_TRUE(job->deliverySummary());
        EXPECT_EQ(job->deliverySummary()->fileCount, 3);
        EXPECT_EQ(job->deliverySummary()->bytes, 3 * 1001);
        EXPECT_EQ(job->deliverySummary()->destinationCount, 1);
        EXPECT_EQ(job->deliverySummary()->checksumVerified, byChecksum);
        ASSERT_TRUE(job->reportURL());
        EXPECT_TRUE(std::filesystem::exists(*job->reportURL()));
        EXPECT_EQ(job->manifestURL().has_value(), byChecksum);
        if (job->manifestURL()) {
            // An independent judgement: the manifest has to satisfy a checksum tool as well as the
            // code that wrote it.
            EXPECT_TRUE(checksumToolAccepts(*job->manifestURL()));
        }
    }
    // With no job left to run there is neither an estimate nor a doubt about one.
    EXPECT_FALSE(model->allTasksEstimatedTimeRemaining());
    EXPECT_FALSE(model->hasUnknownTaskTimeRemaining());
}

TEST_F(BatchRunTest, ParallelBatchCopiesBothDestinationsAtOnceAndStartsJobsAddedMeanwhile) {
    const auto primary = disk.makeFolder("Primary");
    const auto backup = disk.makeFolder("Backup");
    BatchJob* single = addJob(makeCard("CARD_A", threeFiles("A")), primary, std::nullopt, "CARD_A");
    BatchJob* dual =
        addJob(makeCard("CARD_B", threeFiles("B")), primary, backup, "CARD_B", ChecksumMode::sha256);
    const auto lateCard = makeCard("CARD_C", threeFiles("C"));
    model->startBatchParallel();
    // Unlike in the sequential batch, both jobs are marked as copying as soon as the start
    // returns.
    EXPECT_EQ(single->status(), BatchJobStatus::copying);
    EXPECT_EQ(dual->status(), BatchJobStatus::copying);
    // The backup row appears with the start, not with the first bytes, and only for a job with a
    // backup.
    ASSERT_TRUE(dual->backupCopyProgress());
    EXPECT_EQ(dual->backupCopyProgress()->detailText, "Waiting...");
    // Pressed at once, while both jobs run: only the press's own question to the drives lies between it
    // and the job, so the batch's small copies cannot all end first, as they could while a new setup's
    // destinations were checked one by one. The destinations stay the dual job's.
    model->setChecksumModeSelection(ChecksumMode::md5);
    // Only source and checksum mode are set anew, so the late job takes over both destinations,
    // and its detail text below must mention the backup.
    model->setSelectedSourceURL(lateCard);
    BatchJob* late = addJobToCurrentDestinations("CARD_C");
    ASSERT_TRUE(late);
    // Added while the batch runs; it may have started already while the add waited for its drives.
    EXPECT_TRUE(late->status() == BatchJobStatus::queued || late->status() == BatchJobStatus::copying)
        << static_cast<int>(late->status());
    // A job just added has no measured speed from which a remaining time could be worked out.
    EXPECT_TRUE(model->hasUnknownTaskTimeRemaining());

    ASSERT_TRUE(waitForBatchEnd());
    EXPECT_EQ(finalMessages, std::vector<std::string>{"Parallel batch complete."});
    const std::string size = platform::formatByteCount(3 * 1001);
    EXPECT_EQ(single->detailText(), "Verified 3 files (" + size + ", MD5).");
    EXPECT_EQ(dual->detailText(), "Verified 3 files (" + size + ", SHA-256). Backup destination completed.");
    EXPECT_EQ(late->detailText(), "Verified 3 files (" + size + ", MD5). Backup destination completed.");
    for (const BatchJob* job : {dual, late}) {
        ASSERT_EQ(job->status(), BatchJobStatus::done);
        EXPECT_EQ(job->resultFolderURL(), primary / job->folderName());
        EXPECT_EQ(job->backupResultFolderURL(), backup / job->folderName());
        ASSERT_TRUE(job->manifestURL() && job->backupManifestURL());
        EXPECT_TRUE(checksumToolAccepts(*job->manifestURL()));
        EXPECT_TRUE(checksumToolAccepts(*job->backupManifestURL()));
        ASSERT_TRUE(job->backupCopyProgress());
        EXPECT_EQ(job->backupCopyProgress()->title, "Backup");
        EXPECT_EQ(job->backupCopyProgress()->detailText, "Verified 3 files.");
        EXPECT_EQ(job->deliverySummary()->destinationCount, 2);
        EXPECT_TRUE(job->deliverySummary()->checksumVerified);
        // Only the number of entries is compared; the contents of both sides were already checked
        // through their manifests.
        EXPECT_EQ(folderContents(*job->resultFolderURL()).size(),
                  folderContents(*job->backupResultFolderURL()).size());
    }
}

TEST_F(BatchRunTest, FullBackupFailsTheJobWithTheBackupsIssueAndStopsThePrimary) {
    if (!testing::isRoot()) {
        GTEST_SKIP() << "mounting a size-limited tmpfs needs root";
    }
    const auto primary = disk.makeFolder("Primary");
    const auto backup = disk.makeFolder("SmallBackup");
    ASSERT_TRUE(
        testing::programSucceeds({"mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", backup.string()}));
    // Unmounts when the test body is left, also through a failed ASSERT. Being a local, it goes
    // before the fixture's scratch disk does, so that disk is not removed with a mount still
    // inside it.
    struct Unmount {
        std::filesystem::path at;
        ~Unmount() { testing::programSucceeds({"umount", at.string()}); }
    } unmount{backup};

    // Far more than the backup holds, so that even a starved backup thread fails long before the
    // primary could finish.
    constexpr int clipCount = 96;
    // 96 clips of 1,000,000 bytes are about 96 MB against the 2 MB of the backup.
    const auto card = makeCardOfSize("BIG_CARD", clipCount, 1'000'000);
    BatchJob* job = addJob(card, primary, backup, "BIG");
    model->startBatch();
    ASSERT_TRUE(waitForBatchEnd());

    ASSERT_EQ(job->status(), BatchJobStatus::failed) << job->detailText();
    EXPECT_EQ(finalMessages, std::vector<std::string>{"Batch complete (1 failed)."});
    ASSERT_TRUE(job->errorText());
    EXPECT_EQ(job->detailText(), "Failed: " + *job->errorText());
    ASSERT_TRUE(job->issue());
    // The issue is the backup's: its details name the full filesystem.
    const auto& details = job->issue()->technicalDetails.lines();
    // The folder's path in the details shows that the error came from the backup, not from the
    // primary that was stopped because of it.
    EXPECT_TRUE(std::any_of(details.begin(), details.end(), [&](const std::string& line) {
        return line.find(backup.string()) != std::string::npos;
    })) << job->issue()->technicalDetails;
    // The primary stopped early: no manifest, and far from every clip.
    const auto primaryFolder = primary / "BIG";
    // The manifest belongs to a completed copy, so its absence shows that the primary never got to
    // its end.
    EXPECT_FALSE(std::filesystem::exists(primaryFolder / "_BRIMVALE_MD5_MANIFEST.md5"));
    EXPECT_LT(folderContents(primaryFolder).size(), std::size_t{clipCount});
}

TEST_F(BatchRunTest, StopEndsTheRunningJobAsCancelledAndStartsNoOther) {
    for (const bool pauseFirst : {false, true}) {
        SCOPED_TRACE(pauseFirst ? "stopped while paused" : "stopped while copying");
        // Keeps the folders and cards of the two rounds apart, so the second does not meet files
        // left by the first.
        const std::string tag = pauseFirst ? "P" : "C";
        const auto primary = disk.makeFolder("Primary" + tag);
        // Eight clips of 1 MB keep this job busy long enough for the stop to reach it while it is
        // running.
        BatchJob* running = addJob(makeCardOfSize("BIG" + tag, 8, 1'000'000), primary, std::nullopt, "BIG");
        BatchJob* second = addJob(makeCard("SMALL1" + tag, threeFiles("1")), primary, std::nullopt, "SMALL1");
        BatchJob* third = addJob(makeCard("SMALL2" + tag, threeFiles("2")), primary, std::nullopt, "SMALL2");
        finalMessages.clear();
        model->startBatch();
        if (pauseFirst) {
            model->pauseBatch();
            EXPECT_TRUE(model->isBatchPaused());
        }
        // A stop has to get through a pause as well: a paused run is waiting, and it must wake up
        // to learn that it is to end.
        model->stopBatch();
        EXPECT_FALSE(model->isBatchPaused());
        // Stopping is a request. The batch counts as running until its run has ended and reported
        // back.
        EXPECT_TRUE(model->isBatchRunning());
        ASSERT_TRUE(waitForBatchEnd());
        EXPECT_EQ(finalMessages, std::vector<std::string>{"Batch stopped."});
        EXPECT_EQ(running->status(), BatchJobStatus::cancelled);
        EXPECT_EQ(running->detailText(), "Stopped by user.");
        // The jobs never started stay queued with their text untouched, ready for another batch,
        // and are not marked as cancelled.
        for (const BatchJob* queued : {second, third}) {
            EXPECT_EQ(queued->status(), BatchJobStatus::queued);
            EXPECT_EQ(queued->detailText(), "Queued");
        }
        // Without this the second round's batch would also take up the two jobs left queued here.
        model->removeJobs({0, 1, 2});
    }
}

TEST_F(BatchRunTest, DestroyingTheModelStopsAndJoinsItsRuns) {
    const auto primary = disk.makeFolder("Primary");
    const auto backup = disk.makeFolder("Backup");
    addJob(makeCardOfSize("BIG", 8, 1'000'000), primary, backup, "BIG");
    model->startBatch();
    // The pause leaves the run waiting in the middle of its work, the hardest moment to end it:
    // the destruction below would hang if it did not wake the waiting threads.
    model->pauseBatch();
    // Returns only once both destination threads and the run's own thread have ended.
    model.reset();
    // Reports the runs posted meanwhile reach no model.
    testing::drainPostedEvents();
    // No manifest in either folder, so neither destination ran on to completion behind the model's
    // back.
    EXPECT_FALSE(std::filesystem::exists(primary / "BIG" / "_BRIMVALE_MD5_MANIFEST.md5"));
    EXPECT_FALSE(std::filesystem::exists(backup / "BIG" / "_BRIMVALE_MD5_MANIFEST.md5"));
}

TEST_F(BatchRunTest, PausedTimeIsLeftOutOfTheActiveTime) {
    const auto primary = disk.makeFolder("Primary");
    BatchJob* first = addJob(makeCard("CARD_A", threeFiles("A")), primary, std::nullopt, "A");
    model->startBatchParallel();
    // Time passes only when the test moves this clock, so the sums below are exact and the real
    // speed of the copy does not matter.
    clock.advance(10);
    model->pauseBatch();
    // Started while paused: it waits for the resume before copying anything.
    BatchJob* second = addJob(makeCard("CARD_B", threeFiles("B")), primary, std::nullopt, "B");
    model->startBatchParallel();
    EXPECT_EQ(second->status(), BatchJobStatus::copying);
    // A job started during a pause counts as paused from its very start, so its waiting time is
    // not taken for work.
    EXPECT_EQ(second->pausedAt, clock.now);
    clock.advance(30);
    model->resumeBatch();
    // The second job's pause began at second 10 and not before, yet both were held for the same 30
    // seconds.
    EXPECT_DOUBLE_EQ(first->accumulatedPausedTime, 30);
    EXPECT_DOUBLE_EQ(second->accumulatedPausedTime, 30);
    clock.advance(5);
    ASSERT_TRUE(waitForBatchEnd());

    struct Expectation {
        const BatchJob* job;
        double activeSeconds;
    };
    // The first job was active for 10 seconds before the pause and 5 after it, which makes 15. The
    // second had nothing but the 5 after the resume.
    for (const auto& [job, activeSeconds] : {Expectation{first, 15}, Expectation{second, 5}}) {
        SCOPED_TRACE(job->folderName());
        ASSERT_EQ(job->status(), BatchJobStatus::done) << job->detailText();
        EXPECT_DOUBLE_EQ(job->elapsedActiveTime(), activeSeconds);
        // Once a job is done, the estimate of its total is simply the active time it took, with
        // nothing remaining.
        EXPECT_EQ(job->estimatedTotalTime(), activeSeconds);
        EXPECT_EQ(job->estimatedTimeRemaining(), 0.0);
        EXPECT_DOUBLE_EQ(job->deliverySummary()->elapsed, activeSeconds);
    }
}

TEST_F(BatchRunTest, ASecondJobOfTheSameFolderNameNeverChangesTheFirstJobsFolder) {
    const auto primary = disk.makeFolder("Primary");
    // Same clip names, other bytes: merging would overwrite the first card's copies.
    const auto firstCard =
        makeCard("CARD_1", {{"DCIM/C0001.MP4", "first card, clip one"}, {"DCIM/C0002.MP4", "x"}});
    const auto secondCard =
        makeCard("CARD_2", {{"DCIM/C0001.MP4", "second card, another clip one"}, {"DCIM/C0003.MP4", "y"}});
    BatchJob* first = addJob(firstCard, primary, std::nullopt, "SAME");
    model->startBatch();
    ASSERT_TRUE(waitForBatchEnd());
    ASSERT_EQ(first->status(), BatchJobStatus::done);
    ASSERT_EQ(first->resultFolderURL(), primary / "SAME");
    // Holds names and contents, so the comparison after the second job would notice an overwritten
    // clip as well as an added one.
    const auto before = folderContents(primary / "SAME");

    BatchJob* second = addJob(secondCard, primary, std::nullopt, "SAME");
    model->startBatch();
    ASSERT_TRUE(waitForBatchEnd());
    ASSERT_EQ(second->status(), BatchJobStatus::done) << second->detailText();
    EXPECT_EQ(folderContents(primary / "SAME"), before);
    ASSERT_TRUE(second->resultFolderURL());
    EXPECT_NE(second->resultFolderURL(), primary / "SAME");
    // rfind with position 0 tests for a prefix: the new folder keeps the wanted name and adds an
    // underscore and a suffix.
    EXPECT_EQ(second->resultFolderURL()->filename().string().rfind("SAME_", 0), 0u);
    // The second job must not take the first one's folder for its own unfinished copy and resume
    // into it.
    EXPECT_EQ(second->detailText().find("Resumed existing destination"), std::string::npos);
    EXPECT_TRUE(checksumToolAccepts(*second->manifestURL()));
    // This clip name exists on both cards, so its content tells which card the new folder was
    // filled from.
    EXPECT_EQ(folderContents(*second->resultFolderURL()).at("DCIM/C0001.MP4"),
              "second card, another clip one");
}

// Progress reports leave the setup alone, so none of them has the setup judged again on disk.
TEST_F(BatchRunTest, ProgressReportsHaveNothingJudgedOnDisk) {
    // Used by the model through a reference, so the model has to be gone before this queue is
    // destroyed. The reset at the end of the test sees to that.
    SerialQueue gates("setup-gates-under-test");
    // Atomic because the count need not be touched from one thread alone.
    std::atomic<int> judged = 0;
    makeModel([&](AppModel::Environment& env) {
        // Counts each judgement and then really runs it on the queue; were it only counted, the
        // model would wait for an answer that never comes.
        env.setupGateExecutor = [&](Task task) {
            ++judged;
            gates.submit(std::move(task));
        };
    });
    BatchJob* job =
        addJob(makeCardOfSize("CARD_P", 40, 64 * 1024), disk.makeFolder("Primary"), std::nullopt, "P");
    ASSERT_NE(job, nullptr);
    int reports = 0;
    QObject::connect(job, &BatchJob::changed, [&] { ++reports; });
    // Adding the job had the setup judged as well, so only the difference from here on belongs to
    // the run.
    const int before = judged;
    model->startBatch();
    ASSERT_TRUE(waitForBatchEnd());
    ASSERT_EQ(job->status(), BatchJobStatus::done) << job->detailText();
    // Makes the limit below mean something: with more than 40 reports, one judgement per report
    // would go far beyond 2.
    EXPECT_GT(reports, 40);
    // Once when the job starts and once when it is done, at most.
    EXPECT_LE(judged - before, 2);
    // Ends the model while the queue and the counter it refers to still exist.
    model.reset();
}

// The warning about a card copied before says what the new job will do, and the job does it.
TEST_F(BatchRunTest, ACardCopiedAgainGoesToTheNewFolderItsWarningNames) {
    const auto primary = disk.makeFolder("Primary");
    const auto card = makeCard("CARD_1", {{"DCIM/C0001.MP4", "clip one"}});
    BatchJob* first = addJob(card, primary, std::nullopt, "Day1");
    model->startBatch();
    ASSERT_TRUE(waitForBatchEnd());
    ASSERT_EQ(first->status(), BatchJobStatus::done) << first->detailText();
    const auto before = folderContents(primary / "Day1");
    // With the first job off the list, the warning can only come from the remembered source and
    // the folder on disk, not from a job that is still shown.
    model->removeJob(first->id());

    BatchJob* again = addJob(card, primary, std::nullopt, "Day1");
    ASSERT_NE(again, nullptr);
    const auto& warnings = again->preflightSummary()->cardWarnings;
    ASSERT_FALSE(warnings.empty());
    // The warning about an earlier copy is expected last, after whatever else is said about the
    // card.
    EXPECT_EQ(warnings.back().kind, PreflightWarningKind::alreadyCopied);
    EXPECT_EQ(warnings.back().text, "This source looks like it was already copied before. This copy will go "
                                    "into a new time-stamped folder.");
    model->startBatch();
    ASSERT_TRUE(waitForBatchEnd());
    ASSERT_EQ(again->status(), BatchJobStatus::done) << again->detailText();
    ASSERT_TRUE(again->resultFolderURL());
    EXPECT_EQ(again->resultFolderURL()->parent_path(), primary);
    // The same folder name as before, so the job has to move to a new one, as the warning text
    // promised.
    EXPECT_EQ(again->resultFolderURL()->filename().string().rfind("Day1_", 0), 0u);
    EXPECT_EQ(folderContents(primary / "Day1"), before);
}

TEST_F(BatchRunTest, AJobOfAFolderNameAnUnfinishedJobWritesIsRefused) {
    const auto primary = disk.makeFolder("Primary");
    // No batch is started in this test, so this job stays queued and keeps its claim on the folder
    // name throughout.
    addJob(makeCard("CARD_1", threeFiles("1")), primary, std::nullopt, "SAME");
    struct Case {
        const char* what;
        std::string name;
        bool refused;
    };
    const std::vector<Case> cases{
        {"the same name", "SAME", true},
        {"the same name once trimmed", "  SAME ", true},
        {"another name", "OTHER", false},
    };
    // Each attempt gets a card of its own, so a refusal cannot come from the source having been
    // used before.
    int card = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = model->jobs().size();
        model->setSelectedSourceURL(makeCard("CARD_" + std::to_string(card++), threeFiles(c.name)));
        model->setFolderNameInput(c.name);
        // The judgement shown in advance and the action itself are checked separately; they must
        // agree on each name.
        EXPECT_EQ(testsupport::judged(*model).canAddJob(), !c.refused);
        testsupport::addToBatch(*model);
        EXPECT_EQ(model->isShowingAlert(), c.refused);
        // A refusal must leave the list as it was, not merely show an alert.
        EXPECT_EQ(model->jobs().size(), before + (c.refused ? 0 : 1));
        if (c.refused) {
            // The message quotes the name without the surrounding spaces, also for the input that
            // had them.
            EXPECT_NE(model->alertMessage().lines().at(0).find("\"SAME\""), std::string::npos)
                << model->alertMessage();
            // Dismissed so that the next case starts with no alert showing.
            model->setShowingAlert(false);
        }
    }
    // The same destination reached through a link is the same destination.
    const auto link = primary.parent_path() / "PrimaryThroughALink";
    std::filesystem::create_directory_symlink(primary, link);
    testsupport::dropFolder(*model, DropRole::destination, link);
    model->setSelectedSourceURL(makeCard("CARD_8", threeFiles("8")));
    model->setFolderNameInput("SAME");
    EXPECT_FALSE(testsupport::judged(*model).canAddJob());
    testsupport::addToBatch(*model);
    EXPECT_TRUE(model->isShowingAlert());
    model->setShowingAlert(false);

    // So is the same destination reached through a bind mount (root only).
    if (testsupport::isRoot()) {
        // Resolving links does not help here: a bind mount has a real path of its own, and only
        // the identity of the folder behind it shows that it is the same.
        const auto bound = primary.parent_path() / "PrimaryBound";
        std::filesystem::create_directory(bound);
        ASSERT_TRUE(testsupport::programSucceeds({"mount", "--bind", primary.string(), bound.string()}));
        testsupport::dropFolder(*model, DropRole::destination, bound);
        model->setSelectedSourceURL(makeCard("CARD_7", threeFiles("7")));
        model->setFolderNameInput("SAME");
        // The answer is kept and checked later, so that the model has left the mounted folder and
        // the mount is undone first.
        const bool canAdd = testsupport::judged(*model).canAddJob();
        testsupport::dropFolder(*model, DropRole::destination, primary);
        testsupport::programSucceeds({"umount", bound.string()});
        EXPECT_FALSE(canAdd);
    }

    // The folder is taken in the backup destination too: a job writing SAME there is refused as well.
    testsupport::dropFolder(*model, DropRole::destination, disk.makeFolder("ElsewherePrimary"));
    // The folder that was the primary destination of the queued job is now the backup, with a
    // different primary, so the clash can only be found by comparing across the two roles.
    testsupport::dropFolder(*model, DropRole::backupDestination, primary);
    model->setSelectedSourceURL(makeCard("CARD_9", threeFiles("9")));
    model->setFolderNameInput("SAME");
    testsupport::addToBatch(*model);
    EXPECT_TRUE(model->isShowingAlert());
}

TEST_F(BatchRunTest, ALateReportOfAnEarlierRunLeavesARequeuedJobQueued) {
    HeldReports held;
    makeModel([&](AppModel::Environment& env) {
        env.runReportPoster = [&held](Task report, bool endsRun) {
            held.post(std::move(report), endsRun);
        };
    });
    const auto primary = disk.makeFolder("Primary");
    // The wrong checksum list lets the copy run and fails the job afterwards, so there are
    // progress reports to hold back and a failed job to retry.
    BatchJob* job = addJob(makeCard("CARD", cardWithWrongChecksumList()), primary, std::nullopt, "JOB");
    model->startBatchParallel();
    // The run's end arrives before its progress reports have been delivered.
    ASSERT_TRUE(processEventsUntil([&] { return held.deliverEnd(); }, std::chrono::seconds(60)));
    ASSERT_EQ(job->status(), BatchJobStatus::failed) << job->detailText();
    // At least one held report must remain, or the delivery below would prove nothing.
    ASSERT_GT(held.count(), 1u) << "the run made no progress report";
    // Puts the job back in the queue as new. The reports still held belong to the run before it.
    model->retryJob(job->id());
    ASSERT_EQ(job->status(), BatchJobStatus::queued);

    // The old reports now arrive. Each has to be recognised as belonging to a finished run and
    // dropped, or the waiting job would show progress it has not made.
    EXPECT_GT(held.deliverRest(), 0u);
    EXPECT_EQ(job->status(), BatchJobStatus::queued);
    EXPECT_EQ(job->detailText(), "Queued");
    EXPECT_EQ(job->progress(), 0);
    EXPECT_EQ(job->primaryCopyProgress(), BatchJob::waitingProgressRow("Primary"));
    EXPECT_EQ(job->bytesCopied(), 0);
}

TEST_F(BatchRunTest, FinalMessagesCountOnlyTheJobsOfThisBatch) {
    struct Case {
        const char* what;
        // A pointer to the member function, so both ways of starting go through the same steps.
        void (AppModel::*start)();
        std::string failedMessage;
        std::string cleanMessage;
    };
    const std::vector<Case> cases{
        {"one after another", &AppModel::startBatch, "Batch complete (1 failed).", "Batch complete."},
        {"all at once", &AppModel::startBatchParallel, "Parallel batch complete (1 failed).",
         "Parallel batch complete."},
    };
    int card = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh destination for each way of starting: the counter stands at 0 in the first round
        // and at 2 in the second, after one BAD and one GOOD card.
        const auto primary = disk.makeFolder("Primary" + std::to_string(card));
        BatchJob* failing = addJob(makeCard("BAD" + std::to_string(card++), cardWithWrongChecksumList()),
                                   primary, std::nullopt, "BAD");
        finalMessages.clear();
        (model.get()->*c.start)();
        ASSERT_TRUE(waitForBatchEnd());
        ASSERT_EQ(failing->status(), BatchJobStatus::failed);
        // The detail text must begin with the failure; what follows depends on the error.
        EXPECT_EQ(failing->detailText().rfind("Failed: ", 0), 0u);
        ASSERT_TRUE(failing->issue());

        // The failed job stays in the list; the next batch is not its batch.
        addJob(makeCard("GOOD" + std::to_string(card++), threeFiles("g")), primary, std::nullopt, "GOOD");
        (model.get()->*c.start)();
        ASSERT_TRUE(waitForBatchEnd());
        // The first batch counts its failure. The second message has no "(1 failed)", although the
        // failed job is still on the list.
        EXPECT_EQ(finalMessages, (std::vector<std::string>{c.failedMessage, c.cleanMessage}));
    }
}

TEST_F(BatchRunTest, StartingWithNothingQueuedOrWhileEjectingChangesNothing) {
    struct Case {
        const char* what;
        void (AppModel::*start)();
        bool ejecting;
        bool alert;
    };
    // The order of the rows matters: the ejecting cases leave queued jobs behind, so the cases
    // with nothing queued have to come first.
    const std::vector<Case> cases{
        {"one after another, nothing queued", &AppModel::startBatch, false, true},
        {"all at once, nothing queued", &AppModel::startBatchParallel, false, true},
        {"one after another while ejecting", &AppModel::startBatch, true, false},
        {"all at once while ejecting", &AppModel::startBatchParallel, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before a job is added, so the previous row's ejection has no part in setting up
        // this one.
        model->setEjectingSourceVolumes({});
        if (c.ejecting) {
            // Something has to be queued here, so that the ejection, and not an empty list, is
            // what keeps the batch from starting.
            addJob(makeCard(std::string("CARD_") + (c.start == &AppModel::startBatch ? "S" : "P"),
                            threeFiles("e")),
                   disk.makeFolder("Primary"), std::nullopt, std::string("EJ") + c.what);
        }
        model->setEjectingSourceVolumes(c.ejecting ? std::set<std::filesystem::path>{"/media/user/CARD"}
                                                   : std::set<std::filesystem::path>{});
        (model.get()->*c.start)();
        EXPECT_FALSE(model->isBatchRunning());
        // An empty queue is explained to the user, while a start during an ejection is passed over
        // without an alert.
        EXPECT_EQ(model->isShowingAlert(), c.alert);
        if (c.alert) {
            EXPECT_EQ(model->alertMessage(), "No queued jobs to start.");
            model->setShowingAlert(false);
        }
    }
}

TEST_F(BatchRunTest, ACardsOwnChecksumListIsNamedInTheDetail) {
    platform::Digest digest(platform::DigestAlgorithm::md5);
    const std::string clip(40'000, 'q');
    digest.update(clip.data(), clip.size());
    // The digest is computed from the clip's real bytes, so this list is right and verification
    // against it succeeds.
    const std::string list = digest.finishHex() + "  DCIM/A001.MOV\n";
    const auto card = makeCard("CARD", {{"DCIM/A001.MOV", clip}, {"offload.md5", list}});
    // Checksums are off in the job's own setting, so any verification has to come from the card's
    // list.
    BatchJob* job = addJob(card, disk.makeFolder("Primary"), std::nullopt, "LISTED", ChecksumMode::none);
    model->startBatch();
    ASSERT_TRUE(waitForBatchEnd());
    ASSERT_EQ(job->status(), BatchJobStatus::done) << job->detailText();
    // The list switched the run to MD5, and that is the mode named.
    const std::string size = platform::formatByteCount(static_cast<std::int64_t>(clip.size() + list.size()));
    // The list is copied like any other file and counts in both numbers: 2 files, and 40,000 bytes
    // of clip plus the 48 of the list.
    EXPECT_EQ(job->detailText(), "Verified 2 files (" + size + ", MD5). Used checksum sidecar offload.md5.");
    EXPECT_TRUE(job->verificationCompleted());
}

TEST_F(BatchRunTest, ASourceChangedDuringTheCopyNamesTheChecksumModeThatRan) {
    const auto card = makeCard("CARD", threeFiles("s"));
    // Reports may be posted from more than one thread. The exchange in the poster lets exactly one
    // of them write the extra file.
    std::atomic<bool> changed = false;
    makeModel([&](AppModel::Environment& env) {
        env.runReportPoster = [&changed, card](Task report, bool) {
            // Another application writes to the card while it is being copied.
            if (!changed.exchange(true)) {
                // The temporary stream is closed at the end of this statement, so the file is
                // complete before the report is passed on.
                std::ofstream(card / "DCIM/A003.MOV") << "written during the copy";
            }
            // Hands the report to the event loop of the application's thread, so apart from the
            // extra file the run goes on as usual.
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(report), Qt::QueuedConnection);
        };
    });
    const auto primary = disk.makeFolder("Primary");
    BatchJob* job = addJob(card, primary, std::nullopt, "CHANGED");
    model->startBatch();
    ASSERT_TRUE(waitForBatchEnd());
    ASSERT_EQ(job->status(), BatchJobStatus::done) << job->detailText();
    // The new file is reported as added to the source; the three original clips are not listed, as
    // nothing touched them.
    ASSERT_EQ(job->sourceChanges(),
              (std::vector<SourceFileChange>{{"DCIM/A003.MOV", SourceFileChange::Kind::added}}));
    EXPECT_FALSE(job->verificationCompleted());
    // Three files and not four: the late one was not part of this copy. The text names MD5 as the
    // mode that ran but says "Copied", since a changed source keeps the job from counting as
    // verified.
    EXPECT_EQ(job->detailText(),
              "Copied 3 files (" + platform::formatByteCount(3 * 1001) +
                  ", MD5). Source changed: 1 item(s). Close apps writing to the source and run "
                  "another pass.");
    // The summary has to tell the same story as the job, with the verification withheld and the
    // change listed.
    EXPECT_FALSE(job->deliverySummary()->checksumVerified);
    EXPECT_EQ(job->deliverySummary()->sourceChanges, job->sourceChanges());
}

} // namespace
} // namespace brimvale
