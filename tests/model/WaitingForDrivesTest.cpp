/*
 * Checks how copy jobs wait for drives that went away, when they may resume, and how a job is run
 * again after its source changed during the copy. Some tests feed the jobs invented drive
 * identities through the job environment, while the pulled-drive test mounts real ext4 images and
 * cuts one off in the middle of a copy. Worker threads are brought to a known point by holding
 * back their reports, either in a queue the test delivers from or at a gate it releases. The model
 * uses these helpers and the mounted drives, so it has to be destroyed before they go.
 */
#include "DrivesTestSupport.h"
#include "platform/VolumeProbe.h"
#include "support/Mounts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/types.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace brimvale::testing {
namespace {

// Compared with the alert as a whole, so a change to the wording in the model has to be repeated
// here.
const std::string reconnectAlert =
    "Reconnect the original drives at their original locations. Brimvale checks the volume UUID or network "
    "share identity before resuming. If the drive does not provide a stable identity, confirm it yourself, "
    "remove this waiting task, and add it again.";

// Runs through all six orders of three drives and two cases where the backup shares a drive. A
// repeated drive keeps its first place and its later mention is dropped: two, one, two becomes
// two, one.
TEST(RequiredVolumesTest, KeepSourcePrimaryBackupOrderSoTheFirstMissingDriveIsReproducible) {
    const CopyVolumeIdentity one{"/media/u/ONE", "1111", std::nullopt};
    const CopyVolumeIdentity two{"/media/u/TWO", "2222", std::nullopt};
    const CopyVolumeIdentity three{"/mnt/share", std::nullopt, "//server/share"};
    struct OrderCase {
        const char* what;
        std::vector<CopyVolumeIdentity> sourcePrimaryBackup;
        std::vector<CopyVolumeIdentity> expected;
    };
    const OrderCase cases[] = {
        {"one two three", {one, two, three}, {one, two, three}},
        {"one three two", {one, three, two}, {one, three, two}},
        {"two one three", {two, one, three}, {two, one, three}},
        {"two three one", {two, three, one}, {two, three, one}},
        {"three one two", {three, one, two}, {three, one, two}},
        {"three two one", {three, two, one}, {three, two, one}},
        {"the backup on the source's drive", {two, one, two}, {two, one}},
        {"the backup on the primary's drive", {three, one, one}, {three, one}},
    };
    for (const OrderCase& row : cases) {
        SCOPED_TRACE(row.what);
        // The paths are made up and need not exist, because the two hooks replaced below answer
        // for them.
        const std::map<std::filesystem::path, CopyVolumeIdentity> identities{
            {"/s", row.sourcePrimaryBackup[0]},
            {"/p", row.sourcePrimaryBackup[1]},
            {"/b", row.sourcePrimaryBackup[2]}};
        BatchJob::Environment environment = BatchJob::systemEnvironment();
        environment.readVolumeTraits = [](const std::filesystem::path&) {
            return VolumeTraits{};
        };
        environment.captureVolumeIdentity = [identities](const std::filesystem::path& path) {
            // Looking up any other path throws, so a job that asks about more than its three
            // folders cannot pass unnoticed.
            return std::optional(identities.at(path));
        };
        BatchJob job("/s", "/p", std::filesystem::path("/b"), "x", ChecksumMode::md5, true, false,
                     environment);
        EXPECT_EQ(job.requiredVolumes(), row.expected);
    }
}

// Jobs on a loop-mounted ext4 drive whose required drives are named by the test: the drive's real
// identity, altered where a row needs another drive.
class WaitingForDrivesTest : public BatchFixture {
public:
    void SetUp() override {
        BatchFixture::SetUp();
        // Mounting needs rights and tools that not every machine has. The test is skipped with the
        // reason instead of failing.
        if (const std::string reason = testsupport::loopMountUnavailableReason("mkfs.ext4");
            !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        drive.emplace(disk / "drive.img", "mkfs.ext4 -q", disk / "drive", 32);
        // The identity is read from the mounted filesystem, so mounting has to come before the
        // capture.
        ASSERT_TRUE(drive->made() && drive->mount()) << "the ext4 image could not be made or mounted";
        const auto captured = CopyVolumeIdentity::capture(drive->mountPoint());
        ASSERT_TRUE(captured && captured->uuid) << "the ext4 drive shows no UUID";
        scratchDrive = *captured;
        makeDriveModel();
    }
    // The runs post into `held` and write to the drive; both must outlive the model.
    void TearDown() override { model.reset(); }

    // Builds a model whose jobs take their drive identities from the drives map. The hook shares
    // the map, so entries added after the model was made are seen too, and a path without an entry
    // counts as a drive that could not be identified. With holdReports the runs' reports wait in
    // held until the test delivers them.
    void makeDriveModel(bool holdReports = false) {
        makeModel([&](AppModel::Environment& env) {
            env.jobEnvironment.captureVolumeIdentity = [drives = drives](const std::filesystem::path& path) {
                const auto found = drives->find(path);
                return found == drives->end() ? std::nullopt : std::optional(found->second);
            };
            if (holdReports) {
                env.runReportPoster = [held = held](Task report, bool endsRun) {
                    held->post(std::move(report), endsRun);
                };
            }
        });
    }

    // A job from its own card to its own folder whose source and destination lie on the given drives
    // (at most two: the source's, then the destination's).
    BatchJob* addJobOnDrives(const std::string& name, const std::vector<CopyVolumeIdentity>& onDrives) {
        // Card and destination both really lie on the mounted drive; just the identity recorded
        // for them may be another one.
        const auto card = makeCardOfSize("drive/" + name, 3, 4000);
        const auto destination = disk.makeFolder("drive/primary-" + name);
        // The entries must be in the map before addJob, since the job records its drives when it
        // is made. A folder left out of onDrives is not required later: with one entry, the
        // source's drive alone decides.
        if (!onDrives.empty()) {
            (*drives)[card] = onDrives[0];
        }
        if (onDrives.size() > 1) {
            (*drives)[destination] = onDrives[1];
        }
        return addJob(card, destination, std::nullopt, name);
    }

    // A job that waits for its drives, as a pulled drive leaves it.
    BatchJob* addWaitingJob(const std::string& name, const std::vector<CopyVolumeIdentity>& onDrives) {
        // No run has taken place when the status is set by hand, so a resumed job of this kind has
        // all its files still to copy.
        BatchJob* job = addJobOnDrives(name, onDrives);
        if (job != nullptr) {
            job->setStatus(BatchJobStatus::waitingForDrive);
        }
        return job;
    }

    // Keeps the place of the mounted drive and replaces what identifies it. Leaving out the second
    // argument clears the network share as well.
    CopyVolumeIdentity withUuid(std::optional<std::string> uuid,
                                std::optional<std::string> remount = {}) const {
        CopyVolumeIdentity drive = scratchDrive;
        drive.uuid = std::move(uuid);
        drive.remountURL = std::move(remount);
        return drive;
    }

    std::optional<testsupport::LoopMount> drive;
    // What is really mounted, and so the identity a job must have recorded to be allowed to
    // resume.
    CopyVolumeIdentity scratchDrive;
    // Shared with the model's hook, which keeps its own reference for as long as it may be called.
    std::shared_ptr<std::map<std::filesystem::path, CopyVolumeIdentity>> drives =
        std::make_shared<std::map<std::filesystem::path, CopyVolumeIdentity>>();
    std::shared_ptr<HeldReports> held = std::make_shared<HeldReports>();
};

// A job may resume when each drive it recorded is mounted at its recorded place with the same
// identity. One mismatch among several is enough to refuse, and so is having recorded no drive at
// all or one with nothing to compare.
TEST_F(WaitingForDrivesTest, OnlyTheSameDrivesAtTheirPlacesMakeAJobReady) {
    struct ReadyCase {
        const char* what;
        std::vector<CopyVolumeIdentity> onDrives;
        bool ready;
    };
    // The unplugged row has the right UUID but a place where nothing is mounted, so the UUID alone
    // does not make a match.
    const ReadyCase cases[] = {
        {"the same drive is back", {scratchDrive}, true},
        {"both drives are back", {scratchDrive, scratchDrive}, true},
        {"no drive could be identified when the job was made", {}, false},
        {"a drive without a stable identity", {withUuid(std::nullopt)}, false},
        {"another drive at the same place", {withUuid("0000-0000")}, false},
        {"a share mounted from another server", {withUuid(std::nullopt, "//other/share")}, false},
        {"a drive not mounted at all",
         {CopyVolumeIdentity{disk / "UNPLUGGED", scratchDrive.uuid, {}}},
         false},
        {"one drive back, the other not", {scratchDrive, withUuid("0000-0000")}, false},
    };
    for (const ReadyCase& row : cases) {
        SCOPED_TRACE(row.what);
        // A new model for each row, so that no job or alert is left over from the row before.
        makeDriveModel();
        // The row's text also names the job's folders. All rows share one mounted drive, so these
        // texts have to differ.
        BatchJob* job = addWaitingJob(row.what, row.onDrives);
        ASSERT_TRUE(job);
        // The helper returns true for refused jobs too. The outcome has to be read from the alert,
        // the status and the batch.
        EXPECT_TRUE(resumeWaitingJob(job->id()));
        if (row.ready) {
            EXPECT_FALSE(model->isShowingAlert()) << model->alertMessage();
            EXPECT_TRUE(model->isBatchRunning()) << "a parallel batch starts for the resumed job alone";
            ASSERT_TRUE(waitForBatchEnd());
            EXPECT_EQ(job->status(), BatchJobStatus::done) << job->detailText();
        } else {
            EXPECT_TRUE(model->isShowingAlert());
            EXPECT_EQ(model->alertMessage(), reconnectAlert);
            EXPECT_EQ(job->status(), BatchJobStatus::waitingForDrive);
            EXPECT_FALSE(job->reconnectReady());
            EXPECT_FALSE(model->isBatchRunning());
        }
    }
}

TEST_F(WaitingForDrivesTest, ResumeIsIgnoredDuringAnEjectionAndForJobsThatDoNotWait) {
    BatchJob* waiting = addWaitingJob("W", {scratchDrive});
    BatchJob* done = addJobOnDrives("D", {scratchDrive});
    ASSERT_TRUE(waiting && done);
    done->setStatus(BatchJobStatus::done);

    // The volume being ejected is not the one this job uses, yet the job has to stay where it is.
    model->setEjectingSourceVolumes({disk / "CARD"});
    EXPECT_TRUE(resumeWaitingJob(waiting->id()));
    EXPECT_EQ(waiting->status(), BatchJobStatus::waitingForDrive);
    EXPECT_TRUE(waiting->reconnectReady()) << "the drives were checked all the same";
    EXPECT_FALSE(model->isShowingAlert());
    EXPECT_FALSE(model->isBatchRunning());
    // Ends the ejection, so that it cannot be the reason why the calls below do nothing.
    model->setEjectingSourceVolumes({});

    EXPECT_TRUE(resumeWaitingJob(done->id()));
    // An id that belongs to no job is ignored without an alert.
    EXPECT_TRUE(resumeWaitingJob(platform::Uuid::random()));
    EXPECT_EQ(done->status(), BatchJobStatus::done);
    EXPECT_FALSE(model->isBatchRunning());
    EXPECT_FALSE(model->isShowingAlert());
}

TEST_F(WaitingForDrivesTest, AJobResumedDuringASequentialBatchRunsInItsTurn) {
    // With the reports held back, a run counts as unfinished until the test delivers its end,
    // however fast the worker is. The order of the jobs can then be checked step by step.
    makeDriveModel(true);
    BatchJob* first = addJobOnDrives("A", {scratchDrive});
    BatchJob* waiting = addWaitingJob("W", {scratchDrive});
    BatchJob* last = addJobOnDrives("C", {scratchDrive});
    ASSERT_TRUE(first && waiting && last);

    model->startBatch();
    ASSERT_EQ(first->status(), BatchJobStatus::copying);
    EXPECT_TRUE(resumeWaitingJob(waiting->id()));
    EXPECT_EQ(waiting->status(), BatchJobStatus::queued) << "a sequential batch takes it in its turn";
    EXPECT_EQ(last->status(), BatchJobStatus::queued);

    // Polled because the worker needs time to reach its end; deliverEnd succeeds once there is an
    // end to hand over.
    ASSERT_TRUE(processEventsUntil([&] { return held->deliverEnd(); }, std::chrono::seconds(30)));
    EXPECT_EQ(first->status(), BatchJobStatus::done);
    // The resumed job stands between the other two in the list and keeps that place, instead of
    // being put behind C.
    EXPECT_EQ(waiting->status(), BatchJobStatus::copying) << "next in list order";
    EXPECT_EQ(last->status(), BatchJobStatus::queued);
    // The ends of W and C are still to come.
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(processEventsUntil([&] { return held->deliverEnd(); }, std::chrono::seconds(30)));
    }
    EXPECT_FALSE(model->isBatchRunning());
    EXPECT_EQ(waiting->status(), BatchJobStatus::done) << waiting->detailText();
    EXPECT_EQ(last->status(), BatchJobStatus::done) << last->detailText();
}

// An ext4 image of our own, attached to a loop device and mounted while it lives. `pull` does what
// yanking the cable does to a drive: the filesystem stops at once, then the mount and the device go.
class Ext4Drive final {
public:
    // Creates a file of the given size and puts an ext4 filesystem into it. The second program is
    // not started if the first fails, and made() tells the caller, since a constructor returns
    // nothing.
    Ext4Drive(std::filesystem::path image, unsigned megabytes) : image_(std::move(image)) {
        made_ = programSucceeds({"truncate", "-s", std::to_string(megabytes) + "M", image_.string()}) &&
                programSucceeds({"mkfs.ext4", "-q", image_.string()});
    }
    // The destructor unmounts, so a copy would try to unmount the same place a second time.
    Ext4Drive(const Ext4Drive&) = delete;
    Ext4Drive& operator=(const Ext4Drive&) = delete;
    ~Ext4Drive() { unmount(); }

    bool made() const { return made_; }

    bool mountAt(const std::filesystem::path& mountPoint) {
        std::filesystem::create_directories(mountPoint);
        if (!programSucceeds({"mount", "-o", "loop", image_.string(), mountPoint.string()})) {
            return false;
        }
        // Recorded after the mount has succeeded, so a failed attempt leaves nothing for unmount
        // to undo. Mounting the same image again shows the same UUID, as that is stored in the
        // image.
        mountPoint_ = mountPoint;
        return true;
    }

    // Having nothing mounted counts as success, which makes this harmless after pull and in the
    // destructor. If umount fails, the mount point is kept so that a later call can try again.
    bool unmount() {
        if (!mountPoint_) {
            return true;
        }
        const bool done = programSucceeds({"umount", mountPoint_->string()});
        if (done) {
            mountPoint_.reset();
        }
        return done;
    }

    // The order matters: find the loop device while the volume is still mounted, flush what was
    // written, stop the filesystem, and then take away the mount and the device. Flushing after
    // the stop could no longer save anything.
    bool pull() {
        if (!mountPoint_) {
            return false;
        }
        const auto volume = platform::probeVolume(*mountPoint_);
        const int fd = ::open(mountPoint_->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || !volume) {
            // The volume may be what could not be read while the folder did open, so the
            // descriptor still has to be closed.
            if (fd >= 0) {
                ::close(fd);
            }
            return false;
        }
        // What the drive had long since written is on it: only the file in flight is lost.
        ::syncfs(fd);
        ::close(fd);
        const bool stopped = testsupport::shutDownWithoutFlushingJournal(*mountPoint_);
        // A lazy unmount detaches the folder even while the copying job still has files open on
        // the drive, where a plain one would be refused as busy.
        const bool gone = programSucceeds({"umount", "-l", mountPoint_->string()});
        // The loop device clears itself once the last user lets go; detaching only hastens that.
        (void)programSucceeds({"losetup", "-d", volume->deviceSource});
        // Forgotten whether or not the steps succeeded, so the destructor does not try to unmount
        // the pulled drive.
        mountPoint_.reset();
        return stopped && gone;
    }

private:
    std::filesystem::path image_;
    // Holds a value while this object has the image mounted, and is empty otherwise.
    std::optional<std::filesystem::path> mountPoint_;
    bool made_ = false;
};

class PulledDriveTest : public BatchFixture {
public:
    void SetUp() override {
        BatchFixture::SetUp();
        if (const std::string reason = testsupport::loopMountUnavailableReason("mkfs.ext4");
            !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        // Pulling a drive runs losetup, which the check above does not ask for.
        if (!testsupport::findProgram("losetup")) {
            GTEST_SKIP() << "losetup is missing";
        }
    }
    void TearDown() override {
        // A worker may still be standing at the gate when a test ends early. It has to be let go
        // before the model is destroyed.
        gate->release();
        model.reset();
    }
    std::shared_ptr<ProgressGate> gate = std::make_shared<ProgressGate>();
};

TEST_F(PulledDriveTest, TheJobWaitsForTheSameDriveAndResumesOntoWhatItHadCopied) {
    const auto cardMount = disk / "CARD";
    const auto destinationMount = disk / "SHUTTLE";
    Ext4Drive card(disk / "card.img", 24);
    Ext4Drive shuttle(disk / "shuttle.img", 32);
    Ext4Drive stranger(disk / "stranger.img", 32);
    ASSERT_TRUE(card.made() && shuttle.made() && stranger.made()) << "the ext4 images could not be made";
    ASSERT_TRUE(card.mountAt(cardMount) && shuttle.mountAt(destinationMount));

    // Mount notifications come from the real mount table; drives are identified for real.
    makeModel([&](AppModel::Environment& env) {
        env.mounts.mountInfoFile = "/proc/self/mountinfo";
        env.mounts.mountRoots = {disk / "no-mounts-here"};
        env.jobEnvironment.captureVolumeIdentity = [](const std::filesystem::path& at) {
            return CopyVolumeIdentity::capture(at);
        };
        // The worker passes its reports through the gate, which is what stops it at the chosen
        // moment.
        env.runReportPoster = gatedPoster(gate);
    });
    // Twenty clips of 256 KiB make 5 MiB, which fits on both images and leaves enough clips to
    // copy after the pull.
    for (int index = 0; index < 20; ++index) {
        std::string content(256 * 1024, '\0');
        for (std::size_t at = 0; at < content.size(); ++at) {
            // The pattern repeats every 251 bytes, which does not line up with power-of-two
            // blocks, so a misplaced block shows. The index shifts the start, so clips differ as
            // well: clip 0 begins 0, 13, 26 and clip 1 begins 7, 20, 33.
            content[at] = static_cast<char>((at * 13 + static_cast<std::size_t>(index) * 7) % 251);
        }
        std::filesystem::create_directories(cardMount / "DCIM");
        std::ofstream(cardMount / "DCIM" / ("CLIP" + std::to_string(index) + ".MOV"), std::ios::binary)
            << content;
    }
    // Created after the shuttle was mounted; a folder made earlier would be hidden beneath the
    // mount.
    const auto destination = disk.makeFolder("SHUTTLE/footage");
    BatchJob* job = addJob(cardMount, destination, std::nullopt, "DAY1");
    ASSERT_TRUE(job);
    // The card and the shuttle. Both need a UUID, or the returning drive could not be recognised.
    ASSERT_EQ(job->requiredVolumes().size(), 2u);
    for (const auto& drive : job->requiredVolumes()) {
        ASSERT_TRUE(drive.uuid) << drive.url << " shows no UUID";
    }

    // The cable comes out while the worker stands still between two clips.
    gate->arm([destination] { return countFilesNamed(destination, "CLIP") >= 5; });
    model->startBatch();
    ASSERT_TRUE(processEventsUntil([&] { return gate->isHeld(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(shuttle.pull()) << "the drive could not be pulled";
    // The worker now goes on against a filesystem that has stopped. The job must end up waiting
    // for its drive, not failed.
    gate->release();
    ASSERT_TRUE(waitForBatchEnd());
    ASSERT_EQ(job->status(), BatchJobStatus::waitingForDrive) << job->detailText();
    EXPECT_EQ(job->detailText(), "Waiting for original drive: SHUTTLE");
    EXPECT_FALSE(job->reconnectReady());
    EXPECT_EQ(finalMessages,
              std::vector<std::string>{"Batch complete. 1 task(s) waiting for original drives."});

    // Another drive at the same place is not the drive the job waits for.
    ASSERT_TRUE(stranger.mountAt(destinationMount));
    // The condition is never met, so this just runs the event loop for half a second. The
    // notification for the stranger's mount gets its chance to arrive before the job is checked.
    processEventsUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_FALSE(job->reconnectReady());
    EXPECT_TRUE(resumeWaitingJob(job->id()));
    EXPECT_EQ(model->alertMessage(), reconnectAlert);
    EXPECT_EQ(job->status(), BatchJobStatus::waitingForDrive);
    // Cleared by hand, so that an alert seen after the next resume can come from that resume
    // alone.
    model->setShowingAlert(false);
    // The stranger has to leave first, or the shuttle would be mounted on top of it.
    ASSERT_TRUE(stranger.unmount());

    // The same drive plugged in again: the mount notification alone makes the job ready.
    ASSERT_TRUE(shuttle.mountAt(destinationMount));
    ASSERT_TRUE(processEventsUntil([&] { return job->reconnectReady(); }, std::chrono::seconds(30)))
        << "the returning drive was not recognised";

    EXPECT_TRUE(resumeWaitingJob(job->id()));
    EXPECT_FALSE(model->isShowingAlert()) << model->alertMessage();
    ASSERT_TRUE(waitForBatchEnd());
    ASSERT_EQ(job->status(), BatchJobStatus::done) << job->detailText();
    EXPECT_TRUE(job->verificationCompleted());
    // pull flushes the drive before stopping it, so clips finished by then are still there to be
    // reused.
    EXPECT_GT(reusedFileCount(job->detailText()), 0)
        << "what reached the drive before the pull is reused: " << job->detailText();
    ASSERT_TRUE(job->manifestURL());
    EXPECT_TRUE(checksumToolAccepts(*job->manifestURL()));
    auto delivered = folderContents(*job->resultFolderURL() / "DCIM");
    // The card was given nothing but CLIP files, so names starting with a dot are left out of the
    // comparison.
    std::erase_if(delivered, [](const auto& entry) { return entry.first.starts_with("."); });
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of clip data on a
    // failure.
    EXPECT_TRUE(delivered == folderContents(cardMount / "DCIM"))
        << "the delivered clips differ from the card's";
    // The drives are local to this test and unmount when it returns, before TearDown runs, so the
    // model has to let go of them here.
    model.reset();
}

// Works on plain folders, so these tests need no loop mounts and have no reason to skip.
class AnotherPassTest : public BatchFixture {
public:
    void TearDown() override {
        gate->release();
        model.reset();
    }
    std::shared_ptr<ProgressGate> gate = std::make_shared<ProgressGate>();
};

TEST_F(AnotherPassTest, AJobWhoseSourceChangedCopiesEverythingAfreshAndEndsVerified) {
    makeModel([&](AppModel::Environment& env) { env.runReportPoster = gatedPoster(gate); });
    const auto card = makeCardOfSize("CARD", 12, 64 * 1024);
    const auto primary = disk.makeFolder("primary");
    BatchJob* job = addJob(card, primary, std::nullopt, "DAY1");
    ASSERT_TRUE(job);

    // A camera app writes a new clip to the card while it is being copied.
    gate->arm([primary] { return countFilesNamed(primary, "CLIP") >= 3; });
    // The new clip is written while the worker is held, so the change falls within the copy and
    // not before or after it.
    model->startBatch();
    ASSERT_TRUE(processEventsUntil([&] { return gate->isHeld(); }, std::chrono::seconds(30)));
    std::ofstream(card / "DCIM" / "LATE.MOV", std::ios::binary) << std::string(5000, 'L');
    gate->release();
    ASSERT_TRUE(waitForBatchEnd());
    ASSERT_EQ(job->status(), BatchJobStatus::done) << job->detailText();
    ASSERT_EQ(job->sourceChanges().size(), 1u) << job->detailText();
    // The job counts as done because its copy ended, but a source that changed on the way keeps it
    // from counting as verified.
    EXPECT_FALSE(job->verificationCompleted());

    model->runAnotherPass(job->id());
    EXPECT_EQ(job->status(), BatchJobStatus::queued);
    // Clips from the first run are already in the destination. This flag makes the next run copy
    // them again instead of reusing them.
    EXPECT_TRUE(job->requiresFreshCopy);
    EXPECT_TRUE(job->sourceChanges().empty());
    EXPECT_FALSE(job->deliverySummary().has_value());
    EXPECT_FALSE(model->isBatchRunning()) << "another pass only queues the job";

    model->startBatch();
    ASSERT_TRUE(waitForBatchEnd());
    ASSERT_EQ(job->status(), BatchJobStatus::done) << job->detailText();
    EXPECT_TRUE(job->verificationCompleted()) << job->detailText();
    // Twelve clips from the start plus LATE.MOV.
    EXPECT_TRUE(job->detailText().starts_with("Verified 13 files")) << job->detailText();
    EXPECT_EQ(reusedFileCount(job->detailText()), 0) << "every file copied afresh: " << job->detailText();
    EXPECT_TRUE(job->sourceChanges().empty());
    EXPECT_FALSE(job->requiresFreshCopy) << "a completion clears it";
    ASSERT_TRUE(job->manifestURL());
    EXPECT_TRUE(checksumToolAccepts(*job->manifestURL()));
    auto copied = folderContents(*job->resultFolderURL());
    // Paths are relative to the result folder, and a missing entry throws, so the lookup also
    // proves that the late clip was delivered.
    EXPECT_EQ(copied.at("DCIM/LATE.MOV"), std::string(5000, 'L'));
}

// Each job meets one half of the condition: the first is done but its source did not change, and
// the second has a change but failed. The random id matches no job. The states are set by hand, so
// nothing is copied.
TEST_F(AnotherPassTest, AnotherPassIsOnlyForFinishedJobsWhoseSourceChanged) {
    const auto primary = disk.makeFolder("primary");
    BatchJob* unchanged = addJob(makeCardOfSize("A", 1, 10), primary, std::nullopt, "A");
    BatchJob* failed = addJob(makeCardOfSize("B", 1, 10), primary, std::nullopt, "B");
    ASSERT_TRUE(unchanged && failed);
    unchanged->setStatus(BatchJobStatus::done);
    failed->setStatus(BatchJobStatus::failed);
    failed->setSourceChanges({SourceFileChange{"DCIM/CLIP0.MOV", SourceFileChange::Kind::modified}});
    model->runAnotherPass(unchanged->id());
    model->runAnotherPass(failed->id());
    model->runAnotherPass(platform::Uuid::random());
    EXPECT_EQ(unchanged->status(), BatchJobStatus::done);
    EXPECT_EQ(failed->status(), BatchJobStatus::failed);
    EXPECT_FALSE(unchanged->requiresFreshCopy || failed->requiresFreshCopy);
}

} // namespace
} // namespace brimvale::testing
