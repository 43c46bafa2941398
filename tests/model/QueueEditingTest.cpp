/*
 * Tests what a user can do to the job list before, during and after a batch: remove, move, clear
 * and retry jobs, and open their results. The tests build small cards on disk, queue them through
 * the batch fixture and start real copies. Changes made right after a start are checked before
 * events are processed, while the first job still counts as copying; outcomes are checked once the
 * batch has ended. Failures are produced by a card whose own checksum list does not match its
 * clip.
 */
#include "BatchTestSupport.h"

#include <gtest/gtest.h>

namespace brimvale {
namespace {

using testing::BatchFixture;

class QueueEditingTest : public BatchFixture {
public:
    // `count` queued jobs of small cards, each with its own folder name.
    std::vector<BatchJob*> addSmallJobs(int count, const std::string& tag = "") {
        // The index restarts at 0 on each call, so a test that calls this twice needs different
        // tags to keep its folders and cards apart.
        const auto primary = disk.makeFolder("Primary" + tag);
        std::vector<BatchJob*> added;
        for (int index = 0; index < count; ++index) {
            const std::string name = "CARD" + tag + "_" + std::to_string(index);
            added.push_back(addJob(makeCard(name, {{"DCIM/A.MOV", name}}), primary, std::nullopt, name));
        }
        return added;
    }
};

TEST_F(QueueEditingTest, RemovingKeepsActiveJobsAndIgnoresPositionsOutsideTheList) {
    const auto jobs = addSmallJobs(3);
    model->startBatch();
    ASSERT_EQ(jobs[0]->status(), BatchJobStatus::copying);
    // Position 0 is copying and stays, 1 is queued and goes, while 3 and 99 lie beyond the three
    // jobs and are ignored. Positions refer to the list before the removal, so jobs[2] remains.
    model->removeJobs({0, 1, 3, 99});
    EXPECT_EQ(model->jobs(), (std::vector<BatchJob*>{jobs[0], jobs[2]}));
    // Removal by id follows the same rule for an active job, and an id that is not in the list
    // changes nothing.
    model->removeJob(jobs[0]->id());
    model->removeJob(platform::Uuid::random());
    EXPECT_EQ(model->jobs(), (std::vector<BatchJob*>{jobs[0], jobs[2]}));
    ASSERT_TRUE(waitForBatchEnd());
    // Finished jobs can be removed, one by one or by position.
    model->removeJob(jobs[0]->id());
    EXPECT_EQ(model->jobs(), std::vector<BatchJob*>{jobs[2]});
    model->removeJobs({0});
    EXPECT_TRUE(model->jobs().empty());
}

TEST_F(QueueEditingTest, MovingKeepsTheMovedJobsInTheirOldOrder) {
    const auto jobs = addSmallJobs(5);
    struct Case {
        const char* what;
        std::set<std::size_t> from;
        // An insertion point in the list before the move, not the final index: moving position 1
        // to 3 puts the job in front of old position 3, so it ends up at 2. A value past the end,
        // such as 42, means the end.
        std::size_t to;
        // Positions of the list before the move, in their new order.
        std::vector<std::size_t> order;
    };
    const std::vector<Case> cases{
        {"two jobs to the end", {0, 2}, 5, {1, 3, 4, 0, 2}},
        {"the last to the top", {4}, 0, {4, 0, 1, 2, 3}},
        {"onto itself", {1}, 1, {0, 1, 2, 3, 4}},
        {"down past its neighbour", {1}, 3, {0, 2, 1, 3, 4}},
        {"a position outside the list", {9}, 0, {0, 1, 2, 3, 4}},
        {"a destination outside the list", {0}, 42, {1, 2, 3, 4, 0}},
        {"inside and outside together", {3, 17}, 0, {3, 0, 1, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one list and each starts from the order the previous row left, so the
        // expected order is built from this snapshot and not from the original jobs.
        const std::vector<BatchJob*> before = model->jobs();
        model->moveJobs(c.from, c.to);
        std::vector<BatchJob*> expected;
        for (const std::size_t position : c.order) {
            expected.push_back(before[position]);
        }
        EXPECT_EQ(model->jobs(), expected);
    }
}

TEST_F(QueueEditingTest, MovingWaitsForAPauseAndNeverMovesAnActiveJob) {
    const auto jobs = addSmallJobs(3);
    model->startBatch();
    model->moveJobs({2}, 1);
    EXPECT_EQ(model->jobs(), jobs) << "a running batch that is not paused keeps its order";
    // Pausing permits reordering of the waiting jobs, but the job already copying keeps its place:
    // the move of position 0 below has no effect.
    model->pauseBatch();
    model->moveJobs({2}, 1);
    EXPECT_EQ(model->jobs(), (std::vector<BatchJob*>{jobs[0], jobs[2], jobs[1]}));
    model->moveJobs({0}, 3);
    EXPECT_EQ(model->jobs(), (std::vector<BatchJob*>{jobs[0], jobs[2], jobs[1]})) << "the copying job stays";
    // Without this the remaining jobs would stay queued and the wait for the end of the batch
    // could not succeed.
    model->resumeBatch();
    ASSERT_TRUE(waitForBatchEnd());
    for (const BatchJob* job : jobs) {
        EXPECT_EQ(job->status(), BatchJobStatus::done);
    }
}

TEST_F(QueueEditingTest, ClearingSuccessfulJobsKeepsEveryOtherJob) {
    const auto primary = disk.makeFolder("Primary");
    BatchJob* failing = addJob(makeCard("BAD", {{"A.MOV", std::string(1000, 'x')},
                                                {"sums.md5", std::string(32, '0') + "  A.MOV\n"}}),
                               primary, std::nullopt, "BAD");
    const auto done = addSmallJobs(2, "done");
    model->startBatch();
    ASSERT_TRUE(waitForBatchEnd());
    // Added after the batch has ended, so it is still queued when the list is cleared. Together
    // with the failed job it covers two states that must survive.
    BatchJob* queued = addSmallJobs(1, "queued").front();
    ASSERT_EQ(failing->status(), BatchJobStatus::failed);
    ASSERT_EQ(done[0]->status(), BatchJobStatus::done);
    model->clearSuccessfulJobs();
    EXPECT_EQ(model->jobs(), (std::vector<BatchJob*>{failing, queued}));
}

TEST_F(QueueEditingTest, RetryCopiesEveryFileAgainIntoTheJobsOwnFolder) {
    const auto primary = disk.makeFolder("Primary");
    const auto card = makeCard("CARD", {{"DCIM/A001.MOV", std::string(5000, 'm')},
                                        {"DCIM/A002.MOV", std::string(3000, 'n')},
                                        {"sums.md5", std::string(32, '0') + "  DCIM/A001.MOV\n"}});
    BatchJob* job = addJob(card, primary, std::nullopt, "JOB");
    // A queued, copying or finished job is not retried.
    model->retryJob(job->id());
    EXPECT_EQ(job->requiresFreshCopy, false);
    model->startBatch();
    ASSERT_TRUE(waitForBatchEnd());
    ASSERT_EQ(job->status(), BatchJobStatus::failed);

    // Retrying returns the job to a clean waiting state: the issue, the error and the old progress
    // row are gone. The flag set here carries the demand for a full copy over to the next run.
    model->retryJob(job->id());
    EXPECT_EQ(job->status(), BatchJobStatus::queued);
    EXPECT_EQ(job->detailText(), "Queued");
    EXPECT_FALSE(job->issue());
    EXPECT_FALSE(job->errorText());
    EXPECT_EQ(job->primaryCopyProgress(), BatchJob::waitingProgressRow("Primary"));
    EXPECT_TRUE(job->requiresFreshCopy);

    // The card's list is corrected; the retry writes into the folder the failed run created.
    std::filesystem::remove(card / "sums.md5");
    model->startBatch();
    ASSERT_TRUE(waitForBatchEnd());
    ASSERT_EQ(job->status(), BatchJobStatus::done) << job->detailText();
    // The retry reuses JOB instead of creating a folder beside it. Files from the failed run may
    // already be there, so "skipped 0" is what shows that they were not taken as finished.
    EXPECT_EQ(job->resultFolderURL(), primary / "JOB");
    EXPECT_NE(job->detailText().find(" Resumed existing destination; skipped 0 matching file(s)."),
              std::string::npos)
        << job->detailText();
    // A successful run uses up the request; leaving it set would force a full copy on a later run
    // too.
    EXPECT_FALSE(job->requiresFreshCopy);
    EXPECT_TRUE(testing::checksumToolAccepts(*job->manifestURL()));
}

TEST_F(QueueEditingTest, RetryDuringAParallelBatchStartsTheJobAtOnce) {
    const auto primary = disk.makeFolder("Primary");
    BatchJob* failing = addJob(makeCard("BAD", {{"A.MOV", std::string(1000, 'x')},
                                                {"sums.md5", std::string(32, '0') + "  A.MOV\n"}}),
                               primary, std::nullopt, "BAD");
    model->startBatch();
    ASSERT_TRUE(waitForBatchEnd());
    ASSERT_EQ(failing->status(), BatchJobStatus::failed);
    BatchJob* other = addSmallJobs(1, "other").front();
    model->startBatchParallel();
    // Confirms that the parallel batch is still running when the retry is made, which is the
    // situation under test.
    ASSERT_EQ(other->status(), BatchJobStatus::copying);
    model->retryJob(failing->id());
    // Checked without processing events in between, so the retry itself has to start the job and
    // not wait for the other one to finish.
    EXPECT_EQ(failing->status(), BatchJobStatus::copying);
    // Lets both copies finish before the test ends. No final status is expected of the retried
    // job, since its card still has the mismatching list.
    ASSERT_TRUE(waitForBatchEnd());
}

TEST_F(QueueEditingTest, ReportsAndFoldersOpenThroughTheDesktopOrExplainWhyNot) {
    const auto primary = disk.makeFolder("Primary");
    const auto backup = disk.makeFolder("Backup");
    BatchJob* job = addJob(makeCard("CARD", {{"A.MOV", "clip"}}), primary, backup, "JOB");
    model->startBatch();
    ASSERT_TRUE(waitForBatchEnd());
    ASSERT_EQ(job->status(), BatchJobStatus::done);
    ASSERT_TRUE(job->reportURL());

    // Each answer comes once the worker has looked at the drive.
    const auto alertSays = [&](const char* text) {
        // Each text waited for differs from the one before it, so a message left from an earlier
        // step cannot satisfy the wait.
        return testsupport::processEventsUntil([&] { return model->alertMessage() == TextLines(text); });
    };
    model->openCopyReport(*job, *job->reportURL());
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !desktop->opened.empty(); }));
    EXPECT_FALSE(model->isShowingAlert());
    EXPECT_EQ(desktop->opened, std::vector<std::filesystem::path>{*job->reportURL()});
    desktop->canOpen = false;
    model->openCopyReport(*job, *job->reportURL());
    EXPECT_TRUE(alertSays("The report could not be opened. Choose a default application for this "
                          "file type in the file manager."));
    model->setShowingAlert(false);
    // The desktop is still set to refuse, yet the message expected is the one for a missing file:
    // that case takes precedence over a failure to open.
    model->openCopyReport(*job, primary / "gone.txt");
    EXPECT_TRUE(alertSays(
        "This report is no longer available. Reconnect its drive or check whether the file was moved."));
    model->setShowingAlert(false);

    model->revealCopiedFolders(*job);
    // Both folders arrive in a single request, so the count goes up by one while the entry holds
    // two paths.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return desktop->revealed.size() == 1; }));
    EXPECT_EQ(desktop->revealed.back(),
              (std::vector<std::filesystem::path>{primary / "JOB", backup / "JOB"}));
    // With one copy gone the other is still revealed and no alert is needed. Only when both are
    // missing does the alert appear, and then the desktop is not asked at all, so the count stays
    // at 2.
    std::filesystem::remove_all(primary / "JOB");
    model->revealCopiedFolders(*job);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return desktop->revealed.size() == 2; }));
    EXPECT_EQ(desktop->revealed.back(), std::vector<std::filesystem::path>{backup / "JOB"});
    std::filesystem::remove_all(backup / "JOB");
    model->revealCopiedFolders(*job);
    EXPECT_TRUE(alertSays(
        "The copied folder is no longer available. Reconnect its drive or check whether it was moved."));
    EXPECT_EQ(desktop->revealed.size(), 2u);
}

} // namespace
} // namespace brimvale
