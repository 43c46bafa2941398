#include "engine/CopyRunController.h"
#include "engine/CopyVolumeIdentity.h"
#include "engine/FileCopier.h"
#include "model/BatchTestSupport.h"
#include "model/JobRun.h"
#include "platform/DriveClaim.h"
#include "platform/StopGrace.h"
#include "platform/UiThread.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/FuseMount.h"
#include "support/HungCalls.h"
#include "support/Mounts.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace brimvale {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t copyChunk = static_cast<std::size_t>(FileCopier::chunkSize);

// A card of small files, a clip of a few megabytes read on the run's own thread, and a clip of more
// than one chunk whose later chunks are read ahead on a helper.
const std::vector<std::pair<std::string, std::size_t>> cardFiles = {
    {"DCIM/100/A001.JPG", 5000},
    {"DCIM/100/A002.JPG", 5000},
    {"DCIM/100/CLIP.MOV", 3 * 1024 * 1024},
    {"DCIM/100/LONG.MOV", copyChunk + 5},
};

bool within(std::chrono::seconds limit, const std::function<bool()>& holds) {
    const auto deadline = SteadyClock::now() + limit;
    while (!holds()) {
        if (SteadyClock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::size_t threadCount() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

using testsupport::linesStarting;
using testsupport::ReleaseAtEnd;

// The end of a run, handed over from its thread, and the drives it said it waited for.
class RunEnd final {
public:
    JobRunEvents events() {
        JobRunEvents events;
        events.progress = [](const JobRunProgress&) {
        };
        events.finished = [this](JobRunFinished finished) {
            std::lock_guard lock(mutex_);
            finished_ = std::move(finished);
            changed_.notify_all();
        };
        events.waiting = [this](JobRunWaiting waiting) {
            std::lock_guard lock(mutex_);
            waitedFor_.push_back(waiting.drive);
            changed_.notify_all();
        };
        return events;
    }
    std::optional<JobRunFinished> wait(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return finished_.has_value(); });
        return finished_;
    }
    std::vector<fs::path> waitForWaiting(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return !waitedFor_.empty(); });
        return waitedFor_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<JobRunFinished> finished_;
    std::vector<fs::path> waitedFor_;
};

JobRunRequest jobRequest(const fs::path& source, const fs::path& destination,
                         std::shared_ptr<CopyRunController> controller, std::optional<fs::path> ownFolder) {
    JobRunRequest request;
    request.token = 1;
    request.copy.sourceRoot = source;
    request.copy.folderName = "JOB";
    request.copy.checksumMode = ChecksumMode::md5;
    request.destinations.push_back({"primary", destination, std::move(ownFolder)});
    request.controller = std::move(controller);
    return request;
}

// A run of two files from a healthy folder, while a stopped run is stuck on some drive: it never waits
// and ends verified, in a fraction of a second rather than when the stuck call returns.
void expectRunsWithoutWaiting(const fs::path& source, const fs::path& destination) {
    RunEnd end;
    const auto startedAt = SteadyClock::now();
    JobRun run(jobRequest(source, destination, std::make_shared<CopyRunController>(), std::nullopt),
               end.events());
    // Generous: this bounds a hang, not the speed.
    const auto finished = end.wait(std::chrono::seconds(60));
    run.join();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(finished->outcome.hasValue()) << finished->outcome.error().description();
    EXPECT_EQ(finished->outcome.value().primary.verifiedFileCount, 2);
    const std::vector<fs::path> waitedFor = end.waitForWaiting(std::chrono::seconds(0));
    EXPECT_TRUE(waitedFor.empty()) << "it waited for " << waitedFor.front();
    EXPECT_LT(SteadyClock::now() - startedAt, std::chrono::seconds(20));
}

// A run that needs the drive a stopped run is stuck on: it says it waits for `drive`, sends the drive
// nothing (no call of its own hangs there, as `log` tells), and a stop ends the wait at once.
void expectWaitsUntilStopped(const fs::path& source, const fs::path& destination, const fs::path& drive,
                             const fs::path& log) {
    const std::size_t stalledBefore = linesStarting(testsupport::readFileOrEmpty(log), "stalled");
    auto control = std::make_shared<CopyRunController>();
    RunEnd end;
    JobRun run(jobRequest(source, destination, control, std::nullopt), end.events());
    EXPECT_EQ(end.waitForWaiting(std::chrono::seconds(30)), std::vector<fs::path>{drive});
    EXPECT_FALSE(end.wait(std::chrono::seconds(0)));
    EXPECT_EQ(linesStarting(testsupport::readFileOrEmpty(log), "stalled"), stalledBefore)
        << "it sent the stuck drive a call";
    control->requestStop();
    ASSERT_TRUE(run.joinFor(std::chrono::seconds(1)));
    const auto finished = end.wait(std::chrono::seconds(0));
    ASSERT_TRUE(finished);
    EXPECT_TRUE(finished->isStop);
}

struct HungCallCase {
    const char* name;
    bool onDestination;
    // The calls that hang, as hanging_fs.py takes them: CALL:NAME[@OFFSET].
    std::string stall;
    // The stopped run resumes a job folder holding one file already, as only a resume lists it.
    bool resumes = false;
};

// A table of cases on FUSE test filesystems, skipped where those cannot run.
template <typename Case> class FuseCaseTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (const std::string reason = testsupport::fuseUnavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
    }
};

// The files of `cardFiles` under `card`, each of its own pattern.
void writeCard(const fs::path& card) {
    for (std::size_t index = 0; index < cardFiles.size(); ++index) {
        testsupport::writeFile(
            card / cardFiles[index].first,
            testsupport::patternBytes(cardFiles[index].second, static_cast<unsigned>(index + 1)));
    }
}

using HungCallStopTest = FuseCaseTest<HungCallCase>;

// A drive that hangs in one kind of call: Stop ends the run within 5 s whether the call hangs on the
// run's own thread or on a helper, the stopped run's threads and descriptors go once the drive
// answers, and a resume then verifies every file.
TEST_P(HungCallStopTest, StopEndsTheRunWithinSecondsAndAResumeVerifiesEveryFile) {
    const HungCallCase& c = GetParam();
    testsupport::TempDir scratch;
    const fs::path card = scratch.path() / "card";
    writeCard(card);
    const fs::path destinationDrive = scratch.path() / "destination";
    fs::create_directories(destinationDrive);
    if (c.resumes) {
        testsupport::writeFile(destinationDrive / "JOB" / cardFiles[0].first,
                               testsupport::readFile(card / cardFiles[0].first));
    }
    const fs::path log = scratch.path() / "calls.log";
    const fs::path release = scratch.path() / "release";
    const testsupport::FuseMount mount("hanging_fs.py", c.onDestination ? destinationDrive : card,
                                       scratch.path() / "mounted", {log.native(), release.native(), c.stall});
    const ReleaseAtEnd releaseAtEnd{release};
    ASSERT_TRUE(mount.mounted());
    const fs::path source = c.onDestination ? card : mount.mountPoint();
    const fs::path destination = c.onDestination ? mount.mountPoint() : destinationDrive;
    const std::size_t threadsBefore = threadCount();
    const std::size_t descriptorsBefore = testsupport::openDescriptorCount();

    std::optional<fs::path> folder;
    if (c.resumes) {
        folder = destination / "JOB";
    }
    {
        auto controller = std::make_shared<CopyRunController>();
        RunEnd end;
        JobRun run(jobRequest(source, destination, controller, folder), end.events());
        ASSERT_TRUE(within(std::chrono::seconds(60), [&] {
            return linesStarting(testsupport::readFileOrEmpty(log), "stalled") > 0 ||
                   end.wait(std::chrono::seconds(0));
        }));
        ASSERT_GT(linesStarting(testsupport::readFileOrEmpty(log), "stalled"), 0u) << "no call hung";
        const auto stoppedAt = SteadyClock::now();
        controller->requestStop();
        std::map<int, fs::path> folders;
        if (run.joinFor(JobRun::stopGrace)) {
            const auto finished = end.wait(std::chrono::seconds(0));
            ASSERT_TRUE(finished);
            EXPECT_TRUE(finished->isStop);
            EXPECT_FALSE(finished->outcome.hasValue());
            folders = finished->ownFolders;
        } else {
            folders = run.leaveBehind().ownFolders;
        }
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - stoppedAt);
        EXPECT_LT(took, std::chrono::seconds(5)) << "the stop took " << took.count() << " ms";
        if (folders.contains(0)) {
            folder = folders.at(0);
        }
    }
    EXPECT_EQ(linesStarting(testsupport::readFileOrEmpty(log), "returned"), 0u) << "the drive answered early";

    testsupport::writeFile(release, "go");
    EXPECT_TRUE(within(std::chrono::seconds(60),
                       [&] {
                           return platform::DriveClaim::heldReleasedClaims() == 0 &&
                                  threadCount() <= threadsBefore &&
                                  testsupport::openDescriptorCount() == descriptorsBefore;
                       }))
        << threadCount() << " threads (" << threadsBefore << " before), "
        << testsupport::openDescriptorCount() << " descriptors (" << descriptorsBefore << " before)";

    auto controller = std::make_shared<CopyRunController>();
    RunEnd end;
    JobRun resume(jobRequest(source, destination, controller, folder), end.events());
    const auto finished = end.wait(std::chrono::seconds(120));
    resume.join();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(finished->outcome.hasValue()) << finished->outcome.error().description();
    const CopyResult& result = finished->outcome.value().primary;
    EXPECT_TRUE(result.verificationPerformed);
    EXPECT_EQ(result.verifiedFileCount, static_cast<std::int64_t>(cardFiles.size()));
    if (folder) {
        EXPECT_EQ(result.destinationFolderURL, *folder);
    }
}

const std::string largeReadFrom = std::to_string(copyChunk);

INSTANTIATE_TEST_SUITE_P(
    EachCall, HungCallStopTest,
    ::testing::Values(HungCallCase{"sourceOpen", false, "open:"},
                      HungCallCase{"sourceOpenOfALargeFile", false, "open:LONG.MOV"},
                      HungCallCase{"sourceReadOfASmallFile", false, "read:CLIP.MOV@1048576"},
                      HungCallCase{"sourceReadOfALargeFile", false, "read:LONG.MOV@" + largeReadFrom},
                      HungCallCase{"sourceListing", false, "readdir:100"},
                      HungCallCase{"destinationOpen", true, "open:CLIP.MOV"},
                      HungCallCase{"destinationWrite", true, "write:CLIP.MOV"},
                      HungCallCase{"destinationManifestFsync", true, "fsync:MANIFEST"},
                      HungCallCase{"destinationFolderFsync", true, "fsync:JOB"},
                      HungCallCase{"destinationListing", true, "readdir:JOB", true},
                      HungCallCase{"destinationReadBack", true, "read:CLIP.MOV@0"}),
    [](const auto& info) { return std::string(info.param.name); });

// A stopped run stuck in a read on card A is left behind. A later run from a healthy card into the same
// disk starts at once and never waits; a run that needs card A sends it nothing: it waits, says it waits
// for card A, and a stop ends the wait at once.
TEST(LaterRunOnAHungDriveTest, OnlyARunNeedingTheStuckDriveWaitsAndItStopsAtOnce) {
    if (const std::string reason = testsupport::fuseUnavailableReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    testsupport::TempDir scratch;
    const fs::path card = scratch.path() / "card";
    testsupport::writeFile(card / "DCIM/A001.JPG", testsupport::patternBytes(5000));
    testsupport::writeFile(card / "DCIM/LONG.MOV", testsupport::patternBytes(5 * 1024 * 1024));
    const fs::path healthyCard = scratch.path() / "healthy";
    testsupport::writeFile(healthyCard / "DCIM/B001.JPG", testsupport::patternBytes(7000, 3));
    testsupport::writeFile(healthyCard / "DCIM/B002.MOV", testsupport::patternBytes(2 * 1024 * 1024, 4));
    const fs::path destination = scratch.path() / "destination";
    const fs::path log = scratch.path() / "calls.log";
    const fs::path release = scratch.path() / "release";
    const testsupport::FuseMount mount("hanging_fs.py", card, scratch.path() / "mounted",
                                       {log.native(), release.native(), "read:LONG.MOV@1048576"});
    const ReleaseAtEnd releaseAtEnd{release};
    ASSERT_TRUE(mount.mounted());

    auto firstControl = std::make_shared<CopyRunController>();
    RunEnd firstEnd;
    JobRun first(jobRequest(mount.mountPoint(), destination, firstControl, std::nullopt), firstEnd.events());
    ASSERT_TRUE(within(std::chrono::seconds(60),
                       [&] { return linesStarting(testsupport::readFileOrEmpty(log), "stalled") > 0; }));
    firstControl->requestStop();
    ASSERT_FALSE(first.joinFor(JobRun::stopGrace)) << "the read did not hang";
    first.leaveBehind();

    {
        SCOPED_TRACE("from a healthy card into the same disk");
        expectRunsWithoutWaiting(healthyCard, destination);
    }
    {
        SCOPED_TRACE("from the stuck card");
        expectWaitsUntilStopped(mount.mountPoint(), destination, mount.mountPoint(), log);
    }

    testsupport::writeFile(release, "go");
    EXPECT_TRUE(
        within(std::chrono::seconds(60), [] { return platform::DriveClaim::heldReleasedClaims() == 0; }));
}

// Whether a run from `source` into `destination` would start now, without waiting for a drive.
bool startsAtOnce(const fs::path& source, const fs::path& destination) {
    platform::DriveClaim claim(source, {destination});
    return claim.resolveSides([] { return true; });
}

// Which drive of the stopped run hangs: its source card, or its destination.
enum class HungSide { source, destination };

struct StuckCallCase {
    const char* name;
    HungSide side;
    // The calls that hang, as hanging_fs.py takes them: CALL:NAME[@OFFSET].
    std::string stall;
    // The stopped run reaches the card through a symbolic link on the disk the other runs use.
    bool throughLink = false;
};

using StuckCallDriveTest = FuseCaseTest<StuckCallCase>;

// A stopped run is left behind while one of its calls hangs on a drive. That call counts as the device
// of the side it is on and as nothing else: a healthy run on the disk holding the stopped run's other
// side (and its link) runs at once and never waits; a run that needs the hung device, reached through
// a bind mount, waits for that mount before sending it anything, and a stop ends the wait at once.
TEST_P(StuckCallDriveTest, OnlyARunNeedingTheHungDeviceWaits) {
    const StuckCallCase& c = GetParam();
    const bool onSource = c.side == HungSide::source;
    testsupport::TempDir scratch;
    const fs::path card = scratch.path() / "card";
    writeCard(card);
    const fs::path healthyCard = scratch.path() / "healthy";
    testsupport::writeFile(healthyCard / "DCIM/B001.JPG", testsupport::patternBytes(7000, 3));
    testsupport::writeFile(healthyCard / "DCIM/B002.MOV", testsupport::patternBytes(1 << 20, 4));
    // On the disk of the scratch folder, with the link and both healthy folders.
    const fs::path disk = scratch.path() / "destination";
    const fs::path destinationDrive = scratch.path() / "destinationDrive";
    fs::create_directories(destinationDrive);
    const fs::path log = scratch.path() / "calls.log";
    const fs::path release = scratch.path() / "release";
    const fs::path armed = scratch.path() / "armed";
    const testsupport::FuseMount mount("hanging_fs.py", onSource ? card : destinationDrive,
                                       scratch.path() / "mounted",
                                       {log.native(), release.native(), c.stall, "armed:" + armed.native()});
    const ReleaseAtEnd releaseAtEnd{release};
    ASSERT_TRUE(mount.mounted());
    const testsupport::BindMount bound(mount.mountPoint(), scratch.path() / "bound");
    ASSERT_TRUE(bound.mounted()) << "mount --bind failed";
    const fs::path link = scratch.path() / "link";
    fs::create_directory_symlink(mount.mountPoint(), link);

    auto firstControl = std::make_shared<CopyRunController>();
    testsupport::writeFile(armed, "on");
    RunEnd firstEnd;
    JobRun first(jobRequest(onSource ? (c.throughLink ? link : mount.mountPoint()) : card,
                            onSource ? disk : mount.mountPoint(), firstControl, std::nullopt),
                 firstEnd.events());
    ASSERT_TRUE(within(std::chrono::seconds(60), [&] {
        return linesStarting(testsupport::readFileOrEmpty(log), "stalled") > 0 ||
               firstEnd.wait(std::chrono::seconds(0));
    }));
    ASSERT_GT(linesStarting(testsupport::readFileOrEmpty(log), "stalled"), 0u) << "no call hung";
    firstControl->requestStop();
    // The run is left behind, or has ended while a helper of its own is still stuck. The owner's own end
    // of a left-behind run is not what is tried here, only what the run let go of.
    std::future<JobRunFinished> leftBehind;
    if (!first.joinFor(JobRun::stopGrace)) {
        leftBehind = std::async(std::launch::async, [&first] { return first.leaveBehind(); });
    }
    ASSERT_TRUE(within(std::chrono::seconds(5), [] {
        return platform::DriveClaim::heldReleasedClaims() == 1;
    })) << "nothing of the stopped run is stuck";

    // The stopped run's other threads may still finish a flush of the disk; its stuck call never holds it.
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return startsAtOnce(healthyCard, disk); }))
        << "the stuck call holds the disk";
    {
        SCOPED_TRACE("a healthy run from the disk into the disk");
        expectRunsWithoutWaiting(healthyCard, disk);
    }
    {
        SCOPED_TRACE("a run that needs the hung drive through a bind mount");
        expectWaitsUntilStopped(onSource ? bound.path() : healthyCard, onSource ? disk : bound.path(),
                                bound.path(), log);
    }

    testsupport::writeFile(release, "go");
    if (leftBehind.valid()) {
        EXPECT_EQ(leftBehind.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    }
    EXPECT_TRUE(
        within(std::chrono::seconds(60), [] { return platform::DriveClaim::heldReleasedClaims() == 0; }));
}

// No statfs row: a run asks no drive for its free space, and its look at whether its drives are still
// there reads only the mount table.
INSTANTIATE_TEST_SUITE_P(
    EachCall, StuckCallDriveTest,
    ::testing::Values(StuckCallCase{"sourceStatOfTheRoot", HungSide::source, "getattr:/"},
                      StuckCallCase{"sourceOpen", HungSide::source, "open:CLIP"},
                      StuckCallCase{"sourceOpenThroughALink", HungSide::source, "open:LONG", true},
                      StuckCallCase{"sourceRead", HungSide::source, "read:CLIP.MOV@1048576"},
                      StuckCallCase{"sourceListing", HungSide::source, "readdir:100"},
                      StuckCallCase{"sourceClose", HungSide::source, "flush:A001"},
                      StuckCallCase{"sourceCloseThroughALink", HungSide::source, "flush:A001", true},
                      StuckCallCase{"destinationStatOfTheRoot", HungSide::destination, "getattr:/"},
                      StuckCallCase{"destinationOpen", HungSide::destination, "open:CLIP"},
                      StuckCallCase{"destinationWrite", HungSide::destination, "write:CLIP"},
                      StuckCallCase{"destinationManifestFsync", HungSide::destination, "fsync:MANIFEST"},
                      StuckCallCase{"destinationReadBack", HungSide::destination, "read:CLIP.MOV@0"},
                      StuckCallCase{"destinationClose", HungSide::destination, "flush:CLIP"}),
    [](const auto& info) { return std::string(info.param.name); });

// A model whose one job copies from a card whose opens of a clip hang; the clip is large enough to be
// opened on the run's own thread.
class HungSourceBatchTest : public testing::BatchFixture {
protected:
    void SetUp() override {
        if (const std::string reason = testsupport::fuseUnavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        testing::BatchFixture::SetUp();
        card = makeCard("card", {{"DCIM/A001.JPG", testsupport::patternBytes(5000)},
                                 {"DCIM/LONG.MOV", testsupport::patternBytes(5 * 1024 * 1024)}});
        mount.emplace("hanging_fs.py", card, disk / "mounted",
                      std::vector<std::string>{log.native(), release.native(), "open:LONG.MOV"});
        ASSERT_TRUE(mount->mounted());
        job = addJob(mount->mountPoint(), disk.makeFolder("primary"), std::nullopt, "DAY1");
        ASSERT_TRUE(job);
        model->startBatch();
        ASSERT_TRUE(testsupport::processEventsUntil(
            [&] { return linesStarting(testsupport::readFileOrEmpty(log), "stalled") > 0; },
            std::chrono::seconds(60)))
            << "no open hung";
    }
    void TearDown() override {
        testsupport::writeFile(release, "go");
        model.reset();
        within(std::chrono::seconds(60), [] { return platform::DriveClaim::heldReleasedClaims() == 0; });
        mount.reset();
    }

    fs::path card;
    const fs::path log = disk / "calls.log";
    const fs::path release = disk / "release";
    std::optional<testsupport::FuseMount> mount;
    BatchJob* job = nullptr;
};

// The run's own thread hangs in the open: Stop shows the job stopped and the batch ended within 5 s,
// and once the drive answers, a retry resumes the job's folder and verifies every file.
TEST_F(HungSourceBatchTest, StopShowsTheJobStoppedWithinSecondsAndARetryVerifiesItLater) {
    const auto stoppedAt = SteadyClock::now();
    model->stopBatch();
    EXPECT_TRUE(
        testsupport::processEventsUntil([&] { return !model->isBatchRunning(); }, std::chrono::seconds(5)));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - stoppedAt);
    EXPECT_LT(took, std::chrono::seconds(5)) << "the stop took " << took.count() << " ms";
    EXPECT_EQ(job->status(), BatchJobStatus::cancelled);
    EXPECT_EQ(linesStarting(testsupport::readFileOrEmpty(log), "returned"), 0u) << "the drive answered early";
    ASSERT_TRUE(job->ownDestinationFolders.contains(0));
    const fs::path folder = job->ownDestinationFolders.at(0);

    testsupport::writeFile(release, "go");
    model->retryJob(job->id());
    model->startBatch();
    ASSERT_TRUE(waitForBatchEnd());
    ASSERT_EQ(job->status(), BatchJobStatus::done);
    EXPECT_EQ(job->resultFolderURL(), folder);
    EXPECT_TRUE(job->verificationCompleted());
    ASSERT_TRUE(job->deliverySummary());
    EXPECT_EQ(job->deliverySummary()->fileCount, 2);
    EXPECT_TRUE(job->deliverySummary()->checksumVerified);
}

// Quitting destroys the model while the open still hangs: that waits for no drive.
TEST_F(HungSourceBatchTest, TheModelGoesWithinSecondsWhileACallHangs) {
    const auto quitAt = SteadyClock::now();
    model.reset();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - quitAt);
    EXPECT_LT(took, std::chrono::seconds(5)) << "quitting took " << took.count() << " ms";
    EXPECT_EQ(linesStarting(testsupport::readFileOrEmpty(log), "returned"), 0u) << "the drive answered early";
}

// After the stuck job was stopped: a job from a healthy card into the same disk runs and never waits;
// a job that needs the stuck card says in its row that it waits for that card, and Stop ends it at once.
TEST_F(HungSourceBatchTest, OnlyAJobNeedingTheStuckCardWaitsAndSaysWhy) {
    model->stopBatch();
    ASSERT_TRUE(
        testsupport::processEventsUntil([&] { return !model->isBatchRunning(); }, std::chrono::seconds(5)));
    ASSERT_EQ(job->status(), BatchJobStatus::cancelled);
    std::vector<std::string> waitingTexts;
    QObject::connect(model.get(), &AppModel::changed, model.get(), [&] {
        for (const BatchJob* each : model->jobs()) {
            if (each->detailText().rfind("Waiting for", 0) == 0 &&
                (waitingTexts.empty() || waitingTexts.back() != each->detailText())) {
                waitingTexts.push_back(each->detailText());
            }
        }
    });

    BatchJob* healthy =
        addJob(makeCard("healthy", {{"DCIM/B001.JPG", testsupport::patternBytes(7000, 3)},
                                    {"DCIM/B002.MOV", testsupport::patternBytes(1 << 20, 4)}}),
               disk / "primary", std::nullopt, "DAY2");
    ASSERT_TRUE(healthy);
    model->startBatch();
    ASSERT_TRUE(waitForBatchEnd(std::chrono::seconds(120)));
    EXPECT_EQ(healthy->status(), BatchJobStatus::done) << healthy->detailText();
    EXPECT_TRUE(healthy->verificationCompleted());
    EXPECT_TRUE(waitingTexts.empty()) << waitingTexts.front();

    // Into another folder of the same disk: the same source into the same folder is queued already.
    BatchJob* again = addJob(mount->mountPoint(), disk.makeFolder("other"), std::nullopt, "DAY3");
    ASSERT_TRUE(again);
    model->startBatch();
    ASSERT_TRUE(
        testsupport::processEventsUntil([&] { return !waitingTexts.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(waitingTexts.front(),
              "Waiting for mounted: a stopped copy is still waiting for this drive to answer.");
    EXPECT_EQ(again->detailText(), waitingTexts.front());
    EXPECT_EQ(again->status(), BatchJobStatus::copying);
    const auto stoppedAt = SteadyClock::now();
    model->stopBatch();
    ASSERT_TRUE(
        testsupport::processEventsUntil([&] { return !model->isBatchRunning(); }, std::chrono::seconds(5)));
    // The wait ended by itself: only the first job's run is still left behind.
    EXPECT_LT(SteadyClock::now() - stoppedAt, JobRun::stopGrace);
    EXPECT_EQ(again->status(), BatchJobStatus::cancelled);
    // The later run's thread lets go of its claim as it ends, after it has reported.
    EXPECT_TRUE(
        within(testsupport::eventBound, [] { return platform::DriveClaim::heldReleasedClaims() == 1; }))
        << platform::DriveClaim::heldReleasedClaims() << " claims held";
    EXPECT_EQ(linesStarting(testsupport::readFileOrEmpty(log), "returned"), 0u) << "the drive answered early";
}

// A card whose folder listing hangs, chosen as the source: the source preview and the setup check are
// stuck on it, on the model's own queues. Quitting does not wait for the card.
TEST(HungPreviewQuitTest, TheModelGoesWithinSecondsWhileTheSourceListingHangs) {
    if (const std::string reason = testsupport::fuseUnavailableReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    testsupport::TempDir scratch;
    const fs::path card = scratch.path() / "card";
    testsupport::writeFile(card / "DCIM/100/A001.JPG", testsupport::patternBytes(5000));
    const fs::path log = scratch.path() / "calls.log";
    const fs::path release = scratch.path() / "release";
    const testsupport::FuseMount mount("hanging_fs.py", card, scratch.path() / "mounted",
                                       {log.native(), release.native(), "readdir:100"});
    const ReleaseAtEnd releaseAtEnd{release};
    ASSERT_TRUE(mount.mounted());
    testing::ModelFixture fixture;
    auto model = std::make_unique<AppModel>(fixture.environment(false));
    model->setSelectedSourceURL(mount.mountPoint());
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return linesStarting(testsupport::readFileOrEmpty(log), "stalled") > 0; },
        std::chrono::seconds(60)))
        << "no listing hung";

    const auto quitAt = SteadyClock::now();
    model.reset();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - quitAt);
    EXPECT_LT(took, std::chrono::seconds(5)) << "quitting took " << took.count() << " ms";
    EXPECT_EQ(linesStarting(testsupport::readFileOrEmpty(log), "returned"), 0u) << "the drive answered early";
    // The stuck preview thread ends once the card answers, with no model to report to.
    testsupport::writeFile(release, "go");
    EXPECT_TRUE(within(std::chrono::seconds(60), [&] {
        return linesStarting(testsupport::readFileOrEmpty(log), "returned") ==
               linesStarting(testsupport::readFileOrEmpty(log), "stalled");
    }));
    testsupport::processEventsUntil([] { return false; }, std::chrono::milliseconds(200));
}

// A job copying to a primary that fills up (its write fails with "No space left on device") and to a
// backup whose create hangs: the primary's failure stops the run, which ends within seconds as
// "Destination is full" without the user's Stop; a Stop pressed meanwhile does not hide that failure.
class FullPrimaryHungBackupTest : public testing::BatchFixture {};

TEST_F(FullPrimaryHungBackupTest, EndsWithinSecondsAsDestinationFullAlsoWhenStopIsPressed) {
    if (const std::string reason = testsupport::fuseUnavailableReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    for (const bool pressStop : {false, true}) {
        SCOPED_TRACE(pressStop ? "Stop pressed meanwhile" : "no Stop");
        const std::string tag = pressStop ? "S" : "N";
        const fs::path primaryLog = disk / ("primary" + tag + ".log");
        const fs::path backupLog = disk / ("backup" + tag + ".log");
        const fs::path release = disk / ("release" + tag);
        const ReleaseAtEnd releaseAtEnd{release};
        // The second clip does not fit on the primary; the backup hangs creating the first.
        const testsupport::FuseMount primary("hanging_fs.py", disk.makeFolder("primaryDrive" + tag),
                                             disk / ("primary" + tag),
                                             {primaryLog.native(), release.native(), "write:CLIP1!ENOSPC"});
        const testsupport::FuseMount backup("hanging_fs.py", disk.makeFolder("backupDrive" + tag),
                                            disk / ("backup" + tag),
                                            {backupLog.native(), release.native(), "open:CLIP"});
        ASSERT_TRUE(primary.mounted() && backup.mounted());
        BatchJob* job = addJob(makeCardOfSize("CARD" + tag, 3, 3'000'000), primary.mountPoint(),
                               backup.mountPoint(), "BIG");
        ASSERT_TRUE(job);
        model->startBatch();
        ASSERT_TRUE(testsupport::processEventsUntil(
            [&] {
                return linesStarting(testsupport::readFileOrEmpty(backupLog), "stalled") > 0 &&
                       linesStarting(testsupport::readFileOrEmpty(primaryLog), "failed") > 0;
            },
            std::chrono::seconds(60)))
            << "the backup's create did not hang, or the primary never filled up";
        const auto failedAt = SteadyClock::now();
        if (pressStop) {
            // Well within the grace time the run's own stop began.
            testsupport::processEventsUntil([] { return false; }, std::chrono::milliseconds(700));
            model->stopBatch();
        }
        ASSERT_TRUE(waitForBatchEnd(std::chrono::seconds(30)));
        EXPECT_LT(SteadyClock::now() - failedAt, std::chrono::seconds(20));
        EXPECT_EQ(job->status(), BatchJobStatus::failed) << job->detailText();
        ASSERT_TRUE(job->issue());
        EXPECT_EQ(job->issue()->title, "Destination is full");
        ASSERT_TRUE(job->errorText());
        EXPECT_EQ(job->detailText(), "Failed: " + *job->errorText());
        EXPECT_EQ(linesStarting(testsupport::readFileOrEmpty(backupLog), "returned"), 0u)
            << "the backup answered early";
        testsupport::writeFile(release, "go");
        EXPECT_TRUE(
            within(std::chrono::seconds(60), [] { return platform::DriveClaim::heldReleasedClaims() == 0; }));
        model->removeJob(job->id());
    }
}

// What the person does while the job's drive hangs in a call.
enum class HungDriveAction { stop, quit };

class HungCallActionTest
    : public testing::BatchFixture,
      public ::testing::WithParamInterface<std::tuple<testsupport::HungCall, HungDriveAction>> {
protected:
    void SetUp() override {
        if (const std::string reason = testsupport::fuseUnavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        // The job knows its drives as the program knows them, so its run looks at them.
        makeModel([](AppModel::Environment& environment) {
            environment.jobEnvironment.captureVolumeIdentity = {};
        });
    }
    void TearDown() override {
        testsupport::writeFile(release, "go");
        model.reset();
        within(std::chrono::seconds(60), [] { return platform::DriveClaim::heldReleasedClaims() == 0; });
        mount.reset();
    }

    const fs::path log = disk / "calls.log";
    const fs::path release = disk / "release";
    const fs::path armed = disk / "armed";
    std::optional<testsupport::FuseMount> mount;
};

// A job copies while its drive hangs in one kind of call; the window's thread is marked, so a call of
// its own into a drive fails a checked build at once. Stop shows the job stopped, and quitting ends the
// model, each within the grace plus 1 s.
TEST_P(HungCallActionTest, TheActionReturnsWithinTheGracePlusASecond) {
    const auto& [call, action] = GetParam();
    const platform::UiThread uiThread;
    std::map<std::string, std::string> files;
    for (std::size_t index = 0; index < testsupport::hungCallCard.size(); ++index) {
        files[testsupport::hungCallCard[index].path] = testsupport::patternBytes(
            testsupport::hungCallCard[index].size, static_cast<unsigned>(index + 1));
    }
    const fs::path card = makeCard("card", files);
    const fs::path destinationDrive = disk.makeFolder("destinationDrive");
    std::vector<std::string> arguments{log.native(), release.native()};
    arguments.insert(arguments.end(), call.stalls.begin(), call.stalls.end());
    arguments.push_back("armed:" + armed.native());
    mount.emplace("hanging_fs.py", call.onDestination ? destinationDrive : card, disk / "mounted", arguments);
    ASSERT_TRUE(mount->mounted());
    BatchJob* job = addJob(call.onDestination ? card : mount->mountPoint(),
                           call.onDestination ? mount->mountPoint() : disk.makeFolder("destination"),
                           std::nullopt, "DAY1");
    ASSERT_TRUE(job);
    testsupport::writeFile(armed, "");
    model->startBatch();
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return linesStarting(testsupport::readFileOrEmpty(log), "stalled") > 0; },
        std::chrono::seconds(60)))
        << "no call of the run hung";

    const auto bound = JobRun::stopGrace + std::chrono::seconds(1);
    const auto actedAt = SteadyClock::now();
    if (action == HungDriveAction::stop) {
        model->stopBatch();
        EXPECT_TRUE(testsupport::processEventsUntil([&] { return !model->isBatchRunning(); }, bound));
        EXPECT_EQ(job->status(), BatchJobStatus::cancelled) << job->detailText();
    } else {
        model.reset();
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - actedAt);
    EXPECT_LE(took, bound) << "it took " << took.count() << " ms";
    EXPECT_EQ(linesStarting(testsupport::readFileOrEmpty(log), "returned"), 0u) << "the drive answered early";
}

INSTANTIATE_TEST_SUITE_P(EachCallAndAction, HungCallActionTest,
                         ::testing::Combine(::testing::ValuesIn(testsupport::everyHungCall()),
                                            ::testing::Values(HungDriveAction::stop, HungDriveAction::quit)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == HungDriveAction::stop ? "Stop" : "Quit");
                         });

// The child's part of LeftBehindAtExitTest, as "MOUNT LOG RELEASE ARMED HOW" in its environment.
constexpr const char* leftBehindChildVariable = "BRIMVALE_LEFT_BEHIND_AT_EXIT";

// What the child's exit waits for: set only in that child, and trivially destructible, as the exit reads
// it after every static object has gone.
std::atomic<bool> exitAwaitsTheLeftBehindRun{false};
std::atomic<std::size_t> threadsBeforeTheLeftBehindRun{0};
std::atomic<const char*> leftBehindRelease{nullptr};

// The child's exit begins: the card answers only now.
void releaseTheCardAsTheExitBegins() {
    const int fd = ::open(leftBehindRelease.load(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::close(fd);
    }
}

// The last step of the child's exit, after the static destruction: as the kernel holds a process whose
// call is inside a drive, the process ends only once the left-behind run's call has returned and its
// thread has gone on to its end.
__attribute__((destructor)) void endTheExitOnlyOnceTheLeftBehindRunHasEnded() {
    if (!exitAwaitsTheLeftBehindRun.load()) {
        return;
    }
    for (int tick = 0; tick < 100 * static_cast<int>(testsupport::eventBound.count()); ++tick) {
        std::size_t threads = 0;
        if (DIR* tasks = ::opendir("/proc/self/task")) {
            while (const dirent* entry = ::readdir(tasks)) {
                threads += entry->d_name[0] != '.' ? 1 : 0;
            }
            ::closedir(tasks);
        }
        if (threads <= threadsBeforeTheLeftBehindRun.load()) {
            return;
        }
        const timespec pause{0, 10'000'000};
        ::nanosleep(&pause, nullptr);
    }
    constexpr char message[] = "the left-behind run never ended\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(3);
}

// A thread that waits in a direct read through `fd` (a file of the card opened so before the card hangs,
// as opening it later waits on the stuck read's pages), which no signal ends: as a call inside a drive
// keeps a process from ending until the drive answers, even once the process exits.
void keepTheProcessInADirectRead(int fd) {
    std::thread([fd] {
        ::pthread_setname_np(::pthread_self(), "exit-keeper");
        void* buffer = nullptr;
        if (::posix_memalign(&buffer, 4096, 4096) == 0) {
            [[maybe_unused]] const auto read = ::pread(fd, buffer, 4096, 0);
            std::free(buffer);
        }
        ::close(fd);
    }).detach();
}

// Run only as that child: a run stuck in a read of its card is left behind and the process exits; the card
// answers only once the exit has begun, and the process ends only after the call has returned, so that the
// call returns during the exit and the run goes on to its next look at its drives.
TEST(LeftBehindAtExitChild, LeavesARunBehindAndExitsAsTheCardAnswers) {
    const char* given = std::getenv(leftBehindChildVariable);
    if (given == nullptr) {
        GTEST_SKIP() << "runs only as the child of LeftBehindAtExitTest";
    }
    std::istringstream words(given);
    std::string mountPoint, log, release, armed, how;
    words >> mountPoint >> log >> release >> armed >> how;
    const auto identity = CopyVolumeIdentity::capture(mountPoint);
    ASSERT_TRUE(identity);
    const int directFd =
        ::open((fs::path(mountPoint) / "DCIM/A001.JPG").c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    ASSERT_GE(directFd, 0) << "no direct read of the card";
    testsupport::writeFile(armed, "");
    auto controller = std::make_shared<CopyRunController>();
    controller->setRequiredVolumes({*identity});
    RunEnd end;
    threadsBeforeTheLeftBehindRun = threadCount();
    JobRun run(jobRequest(mountPoint, fs::path(log).parent_path() / "destination", controller, std::nullopt),
               end.events());
    // The first stalled read may be the kernel's read-ahead of a file opened early, with no thread
    // waiting in it yet: the stop comes once the run's own thread waits in the read.
    ASSERT_TRUE(within(testsupport::eventBound, [&] {
        return linesStarting(testsupport::readFileOrEmpty(log), "stalled") > 0 &&
               testsupport::aThreadIsInACallBeneath(mountPoint, {}, SYS_read);
    }));
    controller->requestStop();
    ASSERT_FALSE(run.joinFor(JobRun::stopGrace)) << "the read did not hang";
    run.leaveBehind();
    // Only a read the card has received holds the exit: one still queued in the kernel is dropped.
    const std::size_t stalledBefore = linesStarting(testsupport::readFileOrEmpty(log), "stalled");
    keepTheProcessInADirectRead(directFd);
    ASSERT_TRUE(within(testsupport::eventBound, [&] {
        return linesStarting(testsupport::readFileOrEmpty(log), "stalled") > stalledBefore &&
               testsupport::aThreadIsInACallBeneath(mountPoint, "exit-keeper", SYS_pread64);
    })) << "the direct read did not hang";
    if (how == "program") {
        // The program ends at once, with no exit step of its own: the parent sees the exit begin.
        std::exit(platform::endProcess(0));
    }
    // Registered last, so the first step of the exit; the last waits for the run. The path outlives the
    // static destruction.
    leftBehindRelease = ::strdup(release.c_str());
    exitAwaitsTheLeftBehindRun = true;
    std::atexit(releaseTheCardAsTheExitBegins);
    std::exit(0);
}

// Whether the process `pid` has begun to exit: its main thread has ended while another of its threads
// is still inside a call.
bool exitHasBegun(pid_t pid) {
    std::string stat = testsupport::readFileOrEmpty("/proc/" + std::to_string(pid) + "/stat");
    const auto name = stat.rfind(')');
    return name != std::string::npos && stat.size() > name + 2 && stat[name + 2] == 'Z';
}

// A left-behind run whose call returns while the process exits, as the program ends and with the
// process's static destruction: the sanitizers report nothing.
TEST(LeftBehindAtExitTest, ACallReturningDuringTheExitTouchesNothingDestroyed) {
    if (const std::string reason = testsupport::fuseUnavailableReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    for (const std::string how : {"program", "static"}) {
        SCOPED_TRACE(how);
        testsupport::TempDir scratch;
        const fs::path card = scratch.path() / "card";
        testsupport::writeFile(card / "DCIM/A001.JPG", testsupport::patternBytes(5000));
        const fs::path log = scratch.path() / "calls.log";
        const fs::path release = scratch.path() / "release";
        const fs::path armed = scratch.path() / "armed";
        const testsupport::FuseMount mount(
            "hanging_fs.py", card, scratch.path() / "mounted",
            {log.native(), release.native(), "read:A001", "armed:" + armed.native()});
        const ReleaseAtEnd releaseAtEnd{release};
        ASSERT_TRUE(mount.mounted());
        const std::string spec = mount.mountPoint().native() + " " + log.native() + " " + release.native() +
                                 " " + armed.native() + " " + how;
        ::setenv(leftBehindChildVariable, spec.c_str(), 1);
        // Through static destruction the left-behind run's memory is still its own when the leak check
        // runs; what this case looks for is a use of memory already freed, not that.
        const char* const sanitizerOptions = std::getenv("ASAN_OPTIONS");
        const std::string keptOptions = sanitizerOptions == nullptr ? "" : sanitizerOptions;
        if (how == "static") {
            ::setenv("ASAN_OPTIONS", (keptOptions + ":detect_leaks=0").c_str(), 1);
        }
        const fs::path output = scratch.path() / "child.out";
        std::optional<testsupport::RunningProgram> child;
        child.emplace(std::vector<std::string>{"/proc/self/exe", "--gtest_filter=LeftBehindAtExitChild.*"},
                      output);
        if (sanitizerOptions == nullptr) {
            ::unsetenv("ASAN_OPTIONS");
        } else {
            ::setenv("ASAN_OPTIONS", keptOptions.c_str(), 1);
        }
        ::unsetenv(leftBehindChildVariable);
        // The program's own end has no step of its own to release the card: it is released once the
        // child's exit has begun, which the direct read keeps from ending until the card answers.
        const bool ended = within(2 * testsupport::eventBound, [&] {
            if (how == "program" && exitHasBegun(child->pid())) {
                testsupport::writeFile(release, "go");
            }
            return child->ended();
        });
        ASSERT_TRUE(ended) << "the child never ended: " << testsupport::readFileOrEmpty(output);
        const std::string said = testsupport::readFileOrEmpty(output);
        EXPECT_EQ(child->exitStatus(), 0) << said;
        EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
        EXPECT_EQ(said.find("runtime error"), std::string::npos) << said;
        // The child ended only after the direct read returned; the run's own read returns with it.
        const std::string calls = testsupport::readFileOrEmpty(log);
        EXPECT_GE(linesStarting(calls, "returned"), 1u) << "no call returned during the exit: " << calls;
        EXPECT_TRUE(testsupport::everyStalledCallComesToReturn(log)) << testsupport::readFileOrEmpty(log);
        EXPECT_GE(linesStarting(testsupport::readFileOrEmpty(log), "returned"), 2u)
            << "the run's read never hung";
    }
}

} // namespace
} // namespace brimvale
