#include "BatchTestSupport.h"
#include "support/AddToBatch.h"
#include "support/DropFolder.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/FuseMount.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace brimvale {
namespace {

namespace fs = std::filesystem;
using testsupport::linesStarting;
using testsupport::processEventsUntil;

const char* const cardSilentText =
    "The drive of \"card\" does not answer. Wait until it responds or reconnect it, then try again.";

// A card behind a test filesystem whose every stat hangs once it is armed, until released.
class HungCardQuestionTest : public testing::BatchFixture {
protected:
    void SetUp() override {
        if (const std::string reason = testsupport::fuseUnavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        testsupport::writeFile(backing / "DCIM/A001.JPG", std::string(5000, 'a'));
        testsupport::writeFile(backing / "JOB/A001.JPG", std::string(5000, 'a'));
        testsupport::writeFile(backing / "JOB/report.txt", "report");
        mount = std::make_unique<testsupport::FuseMount>(
            "hanging_fs.py", backing, scratch.path() / "card",
            std::vector<std::string>{log.native(), release.native(), "getattr:", "armed:" + armed.native()});
        ASSERT_TRUE(mount->mounted());
        testing::BatchFixture::SetUp();
    }
    void TearDown() override {
        // The stuck calls go on, so that the model's queues can end.
        testsupport::writeFile(release, "go");
        model.reset();
        mount.reset();
    }

    fs::path card() const { return mount->mountPoint(); }
    // From now on every stat on the card hangs.
    void arm() { testsupport::writeFile(armed, "on"); }
    std::size_t stalledCalls() const { return linesStarting(testsupport::readFileOrEmpty(log), "stalled"); }
    // Waits until the press or click has ended with an alert, and dismisses it; returns its text.
    std::string nextAlert() {
        EXPECT_TRUE(processEventsUntil([this] { return model->isShowingAlert(); }, std::chrono::seconds(60)));
        std::ostringstream text;
        text << model->alertMessage();
        model->setShowingAlert(false);
        return text.str();
    }

    testing::TempDir scratch;
    fs::path backing = scratch.path() / "backing";
    fs::path log = scratch.path() / "calls.log";
    fs::path release = scratch.path() / "release";
    fs::path armed = scratch.path() / "armed";
    std::unique_ptr<testsupport::FuseMount> mount;
};

// Add To Batch pressed again and again while every stat on the card hangs: each press shows at once that
// it checks the card and ends with the card not answering, whether its question timed out or was refused
// because others are stuck; a press while one checks changes nothing. Once the card answers, the late
// answers add nothing and the next press adds the job: nothing latched.
TEST_F(HungCardQuestionTest, EveryAddToBatchPressAroundAHungCardIsAnsweredAndNothingLatches) {
    const fs::path destination = disk.makeFolder("Destination");
    model->setSelectedSourceURL(card());
    testsupport::dropFolder(*model, DropRole::destination, destination);
    model->setFolderNameInput("JOBA");
    ASSERT_TRUE(
        processEventsUntil([this] { return !model->isJudgingSetup() && model->setupVerdict().canAddJob; }));

    arm();
    for (int press = 0; press < 20; ++press) {
        SCOPED_TRACE("press " + std::to_string(press));
        model->addJobToBatch();
        ASSERT_TRUE(model->checkingDrive());
        EXPECT_EQ(*model->checkingDrive(), card());
        if (press % 5 == 0) {
            // Pressed again while checking: the control already says it checks.
            model->addJobToBatch();
            EXPECT_EQ(*model->checkingDrive(), card());
        }
        EXPECT_EQ(nextAlert(), cardSilentText);
        EXPECT_FALSE(model->checkingDrive());
        EXPECT_TRUE(model->jobs().empty());
    }

    testsupport::writeFile(release, "go");
    ASSERT_TRUE(processEventsUntil(
        [this] { return linesStarting(testsupport::readFileOrEmpty(log), "returned") >= stalledCalls(); }));
    // Questions still ending in the released card may refuse presses for a while, each answered.
    const auto releasedAt = std::chrono::steady_clock::now();
    while (model->jobs().empty() &&
           std::chrono::steady_clock::now() - releasedAt < std::chrono::seconds(60)) {
        ASSERT_TRUE(testsupport::addToBatch(*model));
        if (model->jobs().empty()) {
            EXPECT_EQ(nextAlert(), cardSilentText);
            processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
        }
    }
    ASSERT_EQ(model->jobs().size(), 1U);
    EXPECT_EQ(model->jobs().front()->folderName(), "JOBA");
    EXPECT_FALSE(model->isShowingAlert()) << model->alertMessage();
    EXPECT_TRUE(model->pendingAlerts().empty());
}

// Open Report and Reveal on a drive whose stats hang say that the drive does not answer, never that the
// item is gone, whether their questions time out or are refused, and each waits only until then; once
// it answers they open and reveal.
TEST_F(HungCardQuestionTest, ReportAndRevealOnAHungDriveSayItDoesNotAnswer) {
    const fs::path source = makeCard("LOCAL", {{"DCIM/B001.JPG", "b"}});
    BatchJob* job = addJob(source, card(), std::nullopt, "NEW");
    ASSERT_NE(job, nullptr);
    const fs::path report = card() / "JOB/report.txt";
    const fs::path folder = card() / "JOB";
    const std::string jobSilentText =
        "The drive of \"JOB\" does not answer. Wait until it responds or reconnect it, then try again.";
    const std::string reportSilentText = "The drive of \"report.txt\" does not answer. Wait until it "
                                         "responds or reconnect it, then try again.";

    arm();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        model->openCopyReport(*job, report);
        EXPECT_EQ(model->checkingJobDrive(*job, JobDriveAction::openReport), report);
        EXPECT_EQ(nextAlert(), reportSilentText);
        EXPECT_FALSE(model->checkingJobDrive(*job, JobDriveAction::openReport));
        model->revealCopiedFolders(*job, folder);
        EXPECT_EQ(model->checkingJobDrive(*job, JobDriveAction::revealCopy), folder);
        EXPECT_EQ(nextAlert(), jobSilentText);
        EXPECT_FALSE(model->checkingJobDrive(*job, JobDriveAction::revealCopy));
    }
    EXPECT_TRUE(desktop->opened.empty());
    EXPECT_TRUE(desktop->revealed.empty());

    testsupport::writeFile(release, "go");
    const auto releasedAt = std::chrono::steady_clock::now();
    const auto inTime = [&] {
        return std::chrono::steady_clock::now() - releasedAt < std::chrono::seconds(60);
    };
    while (desktop->opened.empty() && inTime()) {
        model->openCopyReport(*job, report);
        ASSERT_TRUE(processEventsUntil([&] { return !desktop->opened.empty() || model->isShowingAlert(); }));
        if (desktop->opened.empty()) {
            EXPECT_EQ(nextAlert(), reportSilentText);
            processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
        }
    }
    EXPECT_EQ(desktop->opened, std::vector<fs::path>{report});
    while (desktop->revealed.empty() && inTime()) {
        model->revealCopiedFolders(*job, folder);
        ASSERT_TRUE(
            processEventsUntil([&] { return !desktop->revealed.empty() || model->isShowingAlert(); }));
        if (desktop->revealed.empty()) {
            EXPECT_EQ(nextAlert(), jobSilentText);
            processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
        }
    }
    EXPECT_EQ(desktop->revealed, std::vector<std::vector<fs::path>>{{folder}});
    EXPECT_FALSE(model->isShowingAlert()) << model->alertMessage();
}

// A folder dropped for any role on a card whose stats hang: the drop returns while the card is still being
// asked, the zone shows that it checks the card, and the drop ends saying that the card does not answer,
// never that it does not exist, with the role's folder as it was. A later drop of the same role supersedes
// one still waiting: the late answer neither takes the card nor says anything. Once the card answers, a new
// drop of it is taken.
TEST_F(HungCardQuestionTest, AFolderDroppedOnAHungCardIsAnsweredAndALaterDropSupersedesIt) {
    const fs::path primary = disk.makeFolder("Primary");
    const fs::path local = disk.makeFolder("Local");
    struct DropCase {
        const char* what;
        DropRole role;
        std::function<std::optional<fs::path>(const AppModel&)> held;
    };
    const DropCase cases[] = {
        {"source", DropRole::source,
         [](const AppModel& m) {
             return m.selectedSourceURL();
         }},
        {"destination", DropRole::destination,
         [](const AppModel& m) {
             return m.destinationURL();
         }},
        {"backup destination", DropRole::backupDestination,
         [](const AppModel& m) {
             return m.backupDestinationURL();
         }},
    };
    for (const DropCase& row : cases) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove(release);
        makeModel();
        if (row.role == DropRole::backupDestination) {
            ASSERT_TRUE(testsupport::dropFolder(*model, DropRole::destination, primary));
        }
        const std::optional<fs::path> before = row.held(*model);
        arm();

        const std::size_t stalledBefore = stalledCalls();
        model->setFolder(row.role, card());
        // Returned before the card answered: the zone checks it, and nothing is told yet.
        EXPECT_EQ(model->checkingDrop(row.role), card());
        EXPECT_FALSE(model->isShowingAlert()) << model->alertMessage();
        ASSERT_TRUE(processEventsUntil([&] { return stalledCalls() > stalledBefore; }));
        EXPECT_EQ(nextAlert(), cardSilentText);
        EXPECT_FALSE(model->checkingDrop(row.role));
        EXPECT_EQ(row.held(*model), before);

        // Dropped on the hung card again, then elsewhere: the later drop is the one taken.
        model->setFolder(row.role, card());
        EXPECT_EQ(model->checkingDrop(row.role), card());
        ASSERT_TRUE(testsupport::dropFolder(*model, row.role, local));
        EXPECT_EQ(row.held(*model), local);
        EXPECT_FALSE(model->isShowingAlert()) << model->alertMessage();
        testsupport::writeFile(release, "go");
        ASSERT_TRUE(processEventsUntil([this] {
            return linesStarting(testsupport::readFileOrEmpty(log), "returned") >= stalledCalls();
        }));
        // The superseded answer, late or not, changes nothing.
        EXPECT_FALSE(processEventsUntil([&] { return model->isShowingAlert() || row.held(*model) != local; },
                                        std::chrono::seconds(3)));
        EXPECT_EQ(row.held(*model), local);

        // The card answers now: a new drop of it is taken.
        const auto releasedAt = std::chrono::steady_clock::now();
        while (row.held(*model) != card() &&
               std::chrono::steady_clock::now() - releasedAt < std::chrono::seconds(60)) {
            ASSERT_TRUE(testsupport::dropFolder(*model, row.role, card()));
            if (model->isShowingAlert()) {
                // Questions still ending in the released card may refuse a drop for a while, each answered.
                EXPECT_EQ(nextAlert(), cardSilentText);
                processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
            }
        }
        EXPECT_EQ(row.held(*model), card());
        EXPECT_FALSE(model->isShowingAlert()) << model->alertMessage();
    }
}

// Resuming a waiting job while questions are stuck in its hung drive returns at once and says that the drive
// does not answer; the job still waits and nothing latches: once the drive answers and is the same drive,
// resuming resumes it. (A card's identity is read from the mount table, so only the questions stuck beside
// it hold up the resume here.)
TEST_F(HungCardQuestionTest, ResumingAJobWhoseDriveHangsSaysItDoesNotAnswerThenResumesOnceItAnswers) {
    model.reset();
    makeModel([this](AppModel::Environment& env) {
        env.jobEnvironment.captureVolumeIdentity = [card = card()](const fs::path& path) {
            return path == card ? CopyVolumeIdentity::capture(path) : std::optional<CopyVolumeIdentity>();
        };
    });
    BatchJob* job = addJob(card(), disk.makeFolder("Primary"), std::nullopt, "DAY1");
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(job->requiredVolumes().size(), 1U);
    job->setStatus(BatchJobStatus::waitingForDrive);

    arm();
    // As many questions as may be stuck are stuck in the card: the first in the card, the others behind it.
    const std::size_t stalledBefore = stalledCalls();
    for (int item = 0; item < DriveQuery::maxStuck; ++item) {
        model->setDestinationFolder(card() / ("missing-" + std::to_string(item)));
    }
    ASSERT_TRUE(processEventsUntil([&] { return stalledCalls() > stalledBefore; }));
    // Only the latest drop is answered.
    EXPECT_EQ(nextAlert(), "The drive of \"missing-" + std::to_string(DriveQuery::maxStuck - 1) +
                               "\" does not answer. Wait until it responds or reconnect it, then try again.");
    model->resumeWaitingJob(job->id());
    EXPECT_TRUE(model->isCheckingDrivesOf(job->id()));
    EXPECT_EQ(nextAlert(), cardSilentText);
    EXPECT_FALSE(model->isCheckingDrivesOf(job->id()));
    EXPECT_EQ(job->status(), BatchJobStatus::waitingForDrive);
    EXPECT_FALSE(model->isBatchRunning());

    testsupport::writeFile(release, "go");
    const auto releasedAt = std::chrono::steady_clock::now();
    while (job->status() == BatchJobStatus::waitingForDrive &&
           std::chrono::steady_clock::now() - releasedAt < std::chrono::seconds(60)) {
        ASSERT_TRUE(resumeWaitingJob(job->id()));
        if (model->isShowingAlert()) {
            EXPECT_EQ(nextAlert(), cardSilentText);
            processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
        }
    }
    ASSERT_TRUE(waitForBatchEnd());
    EXPECT_EQ(job->status(), BatchJobStatus::done) << job->detailText();
    EXPECT_FALSE(model->isShowingAlert()) << model->alertMessage();
}

// A remembered destination on a drive that hangs does not hold up the start: the model is made without
// waiting for it, and shows the folder once the drive answers.
TEST_F(HungCardQuestionTest, AHungRememberedDestinationDoesNotHoldUpTheStart) {
    model.reset();
    ModelFixture::environment().preferences->setTextList("recentDestinationPaths",
                                                         {(card() / "JOB").native()});
    arm();
    const auto startedAt = std::chrono::steady_clock::now();
    makeModel();
    // Waiting for the drive would cost its whole bound (a second at least); making a model costs little.
    EXPECT_LT(std::chrono::steady_clock::now() - startedAt, std::chrono::milliseconds(900));
    EXPECT_TRUE(model->recentDestinationURLs().empty());
    ASSERT_TRUE(processEventsUntil([this] { return stalledCalls() > 0; }));
    EXPECT_TRUE(model->recentDestinationURLs().empty());

    testsupport::writeFile(release, "go");
    ASSERT_TRUE(processEventsUntil([this] { return !model->recentDestinationURLs().empty(); }));
    EXPECT_EQ(model->recentDestinationURLs(), std::vector<fs::path>{card() / "JOB"});
}

} // namespace
} // namespace brimvale
