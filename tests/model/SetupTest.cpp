/*
 * Exercises how an AppModel takes in a setup (source, primary, backup and folder name) and when
 * that setup may become a job. The fixtures build a model over real folders on a temporary disk;
 * tests drop paths on it or set its inputs, then read back the stored choices, alerts and jobs.
 * For the gates, one setup is judged in three ways that must agree: by the judged helper, by the
 * background verdict and by Add To Batch. Drop checks and verdicts finish later, so tests process
 * events until the model reports that it is idle before reading them.
 */
#include "ModelTestSupport.h"
#include "model/AppModel.h"
#include "model/FolderNaming.h"
#include "support/AddToBatch.h"
#include "support/DropFolder.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <sys/mount.h>

namespace brimvale {
namespace {

using testing::ModelFixture;
using testing::roomyLocalVolume;
using testing::TempDir;

// Noon keeps the moment well away from midnight, so the day stays the one asked for: 2024, 3, 5 is
// expected to come out as 20240305 in folder names.
std::chrono::system_clock::time_point localDate(int year, int month, int day) {
    const QDateTime date(QDate(year, month, day), QTime(12, 0), Qt::LocalTime);
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(date.toMSecsSinceEpoch()));
}

class SetupTest : public ::testing::Test, public ModelFixture {
public:
    void SetUp() override {
        auto env = environment();
        // Plenty of room everywhere, so the preflight never blocks these setups.
        env.preflightSystem.readVolume = roomyLocalVolume;
        model = std::make_unique<AppModel>(std::move(env));
        // The folder's own name matters: CARD_A is the job name expected when the typed name is
        // blank.
        source = disk.makeFolder("CARD_A");
        disk.makeFile("CARD_A/DCIM/clip.mov", 100);
        primary = disk.makeFolder("Primary");
        backup = disk.makeFolder("Backup");
    }

    // Lowers the alert flag after the check, so that the next call proves a new alert was raised
    // and does not pass on the flag left by this one.
    void expectAlert(const std::string& message) {
        EXPECT_TRUE(model->isShowingAlert());
        EXPECT_EQ(model->alertMessage(), message);
        model->setShowingAlert(false);
    }

    // Declared before the model, so it is destroyed after it: members go in reverse order, and the
    // folders still exist while the model shuts down.
    TempDir disk;
    std::unique_ptr<AppModel> model;
    std::filesystem::path source;
    std::filesystem::path primary;
    std::filesystem::path backup;
};

TEST_F(SetupTest, FolderNamesFromTheNamingInputs) {
    // One row of naming inputs with both results. The preview is built from the date and the card
    // label in either mode, so manual rows with an empty label expect the placeholder even when
    // the typed name is used.
    struct NamingCase {
        const char* what;
        FolderNamingMode mode;
        std::string typed;
        std::string label;
        bool withSource;
        std::string expectedName;
        std::string expectedPreview;
    };
    const std::string date = "20240305";
    // Outer blanks are cut and a slash or colon turns into an underscore, so " Day 1: A/B " gives
    // "Day 1_ A_B". An empty expected name means that no usable name came out. The limit is 255
    // bytes for the whole name: the date and its underscore take 9, so a label of 250 makes 259
    // and is refused, though the preview still shows it in full.
    const NamingCase cases[] = {
        {"typed name trimmed and cleaned", FolderNamingMode::manual, " Day 1: A/B ", "", false, "Day 1_ A_B",
         date + "_<CARD_LABEL>"},
        {"blank typed name without source", FolderNamingMode::manual, "   \n", "", false, "",
         date + "_<CARD_LABEL>"},
        {"blank typed name falls back to the source", FolderNamingMode::manual, " ", "", true, "CARD_A",
         date + "_<CARD_LABEL>"},
        {"camera roll", FolderNamingMode::cameraRoll, "", "CAM1", false, date + "_CAM1", date + "_CAM1"},
        {"camera roll label cleaned", FolderNamingMode::cameraRoll, "ignored", "A/B:1", true, date + "_A_B_1",
         date + "_A_B_1"},
        {"camera roll blank label", FolderNamingMode::cameraRoll, "typed", "  ", true, "",
         date + "_<CARD_LABEL>"},
        // A dot name would make the destination itself, or its parent, the job folder.
        {"typed dot", FolderNamingMode::manual, " . ", "", true, "", date + "_<CARD_LABEL>"},
        {"typed dot dot", FolderNamingMode::manual, "..", "", true, "", date + "_<CARD_LABEL>"},
        {"typed three dots is a name", FolderNamingMode::manual, "...", "", true, "...",
         date + "_<CARD_LABEL>"},
        {"longest name", FolderNamingMode::manual, std::string(255, 'n'), "", true, std::string(255, 'n'),
         date + "_<CARD_LABEL>"},
        {"name too long", FolderNamingMode::manual, std::string(256, 'n'), "", true, "",
         date + "_<CARD_LABEL>"},
        {"label too long", FolderNamingMode::cameraRoll, "", std::string(250, 'L'), true, "",
         date + "_" + std::string(250, 'L')},
    };
    // Fixes the day, as the expected names hold 20240305 and would otherwise depend on when the
    // test runs.
    model->setCameraRollDate(localDate(2024, 3, 5));
    for (const NamingCase& row : cases) {
        SCOPED_TRACE(row.what);
        // One model serves all the rows, so each input is set again, blank ones included; a value
        // left from the row before would change the result.
        model->setNamingMode(row.mode);
        model->setFolderNameInput(row.typed);
        model->setCameraCardLabel(row.label);
        model->setSelectedSourceURL(row.withSource ? std::optional(source) : std::nullopt);
        EXPECT_EQ(model->resolvePendingFolderName(), row.expectedName);
        EXPECT_EQ(model->cameraRollFolderPreview(), row.expectedPreview);
    }
}

TEST_F(SetupTest, DestinationChoicesAreCheckedAsItemsNotAsSpellings) {
    // makeBackup is a function so that a link or nested folder is created when its row runs, after
    // the primary has been dropped. No expected alert means that the backup must be accepted.
    struct DestinationCase {
        const char* what;
        std::function<std::filesystem::path()> makeBackup;
        std::optional<std::string> expectedAlert;
    };
    const DestinationCase cases[] = {
        {"the same folder", [&] { return primary; },
         "Primary and backup destination cannot be the same folder."},
        {"the same folder spelled with dots", [&] { return disk / "Backup/../Primary/."; },
         "Primary and backup destination cannot be the same folder."},
        {"a link to the primary",
         [&] {
             // The link has a path of its own, so comparing path texts would take it for a second
             // folder.
             std::filesystem::create_directory_symlink(primary, disk / "link-to-primary");
             return disk / "link-to-primary";
         },
         "Primary and backup destination cannot be the same folder."},
        {"inside the primary", [&] { return disk.makeFolder("Primary/nested"); },
         "Primary and backup destination cannot be inside one another."},
        {"inside the primary through a link",
         [&] {
             // The path link-to-deep/er does not mention Primary, yet it leads to Primary/deep/er.
             // The nesting shows only once the link is followed.
             disk.makeFolder("Primary/deep/er");
             std::filesystem::create_directory_symlink(primary / "deep", disk / "link-to-deep");
             return disk / "link-to-deep/er";
         },
         "Primary and backup destination cannot be inside one another."},
        {"a separate folder", [&] { return backup; }, std::nullopt},
    };
    for (const DestinationCase& row : cases) {
        SCOPED_TRACE(row.what);
        // A new model has no destinations and no alert, so a row cannot pass on what an earlier
        // one left behind.
        model = std::make_unique<AppModel>(environment());
        testsupport::dropFolder(*model, DropRole::destination, primary);
        testsupport::dropFolder(*model, DropRole::backupDestination, row.makeBackup());
        if (row.expectedAlert) {
            expectAlert(*row.expectedAlert);
            // A refused backup must not be stored along with the alert.
            EXPECT_FALSE(model->backupDestinationURL().has_value());
        } else {
            EXPECT_FALSE(model->isShowingAlert());
            EXPECT_EQ(model->backupDestinationURL(), backup);
        }
    }
    // The primary is checked against the backup the same way.
    testsupport::dropFolder(*model, DropRole::destination, backup / "..//Backup");
    // This relies on the last row being the accepted one: its model still holds Primary and
    // Backup. The dropped path goes up from Backup and back into it, so it is the backup spelled
    // differently.
    expectAlert("Primary and backup destination cannot be the same folder.");
    // The nesting now runs the other way round: the temporary folder contains the backup.
    testsupport::dropFolder(*model, DropRole::destination, disk.path());
    expectAlert("Primary and backup destination cannot be inside one another.");
    // Both refusals left the earlier primary in place.
    EXPECT_EQ(model->destinationURL(), primary);
}

// A bind mount is not a link, so resolving the two paths still gives two different texts. The
// folders can be matched by their identity on the filesystem, which is the same through both.
TEST_F(SetupTest, ABindMountOfThePrimaryIsTheSameFolder) {
    if (!testing::isRoot()) {
        GTEST_SKIP() << "bind mounts need root";
    }
    const auto mountPoint = disk.makeFolder("bound");
    ASSERT_EQ(::mount(primary.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr), 0);
    testsupport::dropFolder(*model, DropRole::destination, primary);
    testsupport::dropFolder(*model, DropRole::backupDestination, mountPoint);
    // These checks are not fatal, so a failure still reaches the unmount below; an ASSERT would
    // return first and leave the mount behind.
    EXPECT_EQ(model->alertMessage(), "Primary and backup destination cannot be the same folder.");
    EXPECT_FALSE(model->backupDestinationURL().has_value());
    ::umount2(mountPoint.c_str(), MNT_DETACH);
}

TEST_F(SetupTest, OtherLetterCaseOnACaseInsensitiveVolumeIsTheSameFolder) {
    if (!testing::isRoot()) {
        GTEST_SKIP() << "mounting a FAT image needs root";
    }
    std::ifstream filesystems("/proc/filesystems");
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string known((std::istreambuf_iterator<char>(filesystems)), std::istreambuf_iterator<char>());
    // A filesystem that needs a device is listed with an empty first column, hence the leading
    // tab. Together with the line end it matches the whole name, not a part of a longer one.
    if (known.find("\tvfat\n") == std::string::npos) {
        GTEST_SKIP() << "this kernel has no vfat filesystem";
    }
    const auto image = disk / "fat.img";
    ASSERT_TRUE(testing::programSucceeds({"truncate", "-s", "4M", image.string()}));
    ASSERT_TRUE(testing::programSucceeds({"mkfs.vfat", image.string()}));
    const auto point = disk.makeFolder("fat");
    ASSERT_TRUE(testing::programSucceeds({"mount", "-o", "loop", image.string(), point.string()}));
    // Created after mounting, so the folders lie on the FAT volume and not in the plain folder
    // beneath the mount point.
    std::filesystem::create_directories(point / "Footage/Day1");
    testsupport::dropFolder(*model, DropRole::destination, point / "Footage");
    // The volume finds Footage under this spelling too, so it is the primary again although the
    // path differs in case.
    testsupport::dropFolder(*model, DropRole::backupDestination, point / "FOOTAGE");
    // Results are kept in variables and compared after the umount, so no fatal check stands
    // between mounting and unmounting. The flag is lowered in between, and the second message is
    // read after its own drop.
    const TextLines sameAlert = model->alertMessage();
    model->setShowingAlert(false);
    testsupport::dropFolder(*model, DropRole::backupDestination, point / "FOOTAGE/day1");
    const TextLines nestedAlert = model->alertMessage();
    const auto chosenBackup = model->backupDestinationURL();
    ASSERT_TRUE(testing::programSucceeds({"umount", point.string()}));
    EXPECT_EQ(sameAlert, "Primary and backup destination cannot be the same folder.");
    EXPECT_EQ(nestedAlert, "Primary and backup destination cannot be inside one another.");
    EXPECT_FALSE(chosenBackup.has_value());
}

TEST_F(SetupTest, MissingPathsAndFilesWhenSettingUp) {
    testsupport::dropFolder(*model, DropRole::destination, disk / "nowhere");
    expectAlert("Dropped destination does not exist.");
    testsupport::dropFolder(*model, DropRole::backupDestination, disk / "nowhere");
    expectAlert("Dropped backup destination does not exist.");
    testsupport::dropFolder(*model, DropRole::source, disk / "nowhere");
    expectAlert("Dropped source does not exist.");
    // A refused drop leaves its choice empty; the expression is true if even one of the three was
    // stored.
    EXPECT_FALSE(model->destinationURL() || model->backupDestinationURL() || model->selectedSourceURL());

    // A file is accepted (for Inspect Copy) but not remembered.
    const auto file = disk.makeFile("file.bin", 10);
    testsupport::dropFolder(*model, DropRole::destination, file);
    EXPECT_EQ(model->destinationURL(), file);
    EXPECT_TRUE(model->recentDestinationURLs().empty());
    testsupport::dropFolder(*model, DropRole::source, file);
    // One file now serves as both source and destination. That is enough for Inspect Copy, while a
    // copy job needs folders on both sides.
    EXPECT_TRUE(model->canInspectCopy());
    EXPECT_FALSE(testsupport::judged(*model).canAddJob());

    model->openCameraCardPreviewFromSelectedSource();
    EXPECT_EQ(model->cameraPreviewSourceURL(), file);
}

TEST_F(SetupTest, DroppedSourcesJoinTheListOnceInNameOrder) {
    const auto beta = disk.makeFolder("Beta");
    const auto alpha = disk.makeFolder("alpha");
    testsupport::dropFolder(*model, DropRole::source, beta);
    testsupport::dropFolder(*model, DropRole::source, alpha);
    // The second drop of Beta must not add a second entry, but it does make Beta the selected
    // source again.
    testsupport::dropFolder(*model, DropRole::source, beta);
    // Order ignores letter case: by byte value "Beta" would come first, since B is 66 and a is 97.
    EXPECT_EQ(model->availableSources(), (std::vector<std::filesystem::path>{alpha, beta}));
    EXPECT_EQ(model->selectedSourceURL(), beta);
}

class GateTest : public SetupTest {
public:
    // Drops the parts in the order source, primary, backup, so the backup is checked against a
    // primary already chosen. The final ASSERT ends just this function when it fails; the calling
    // test records the failure and runs on.
    void useSetup(const std::filesystem::path& chosenSource, const std::filesystem::path& chosenPrimary,
                  const std::optional<std::filesystem::path>& chosenBackup) {
        testsupport::dropFolder(*model, DropRole::source, chosenSource);
        testsupport::dropFolder(*model, DropRole::destination, chosenPrimary);
        if (chosenBackup) {
            testsupport::dropFolder(*model, DropRole::backupDestination, *chosenBackup);
        }
        ASSERT_FALSE(model->isShowingAlert()) << model->alertMessage();
    }
};

// One row per setup: whether it may be added, and what Add To Batch says when it may not.
struct GateCase {
    const char* what;
    // Gets the fixture as an argument because the rows capture nothing; they reach the model and
    // folders through its public members.
    std::function<void(GateTest&)> arrange;
    bool canAdd;
    // Empty in exactly the rows where canAdd is true, so the loop can choose its checks by this
    // field.
    std::optional<std::string> alert;
};

TEST_F(GateTest, SetupGatesAndAddToBatchRefusals) {
    const GateCase cases[] = {
        {"a complete setup", [](GateTest& t) { t.useSetup(t.source, t.primary, t.backup); }, true,
         std::nullopt},
        {"no source",
         [](GateTest& t) { testsupport::dropFolder(*t.model, DropRole::destination, t.primary); }, false,
         "Select a source volume/folder first."},
        {"no destination", [](GateTest& t) { testsupport::dropFolder(*t.model, DropRole::source, t.source); },
         false, "Set a destination folder first."},
        {"a file as source",
         [](GateTest& t) { t.useSetup(t.source / "DCIM/clip.mov", t.primary, std::nullopt); }, false,
         "Copy tasks require a source folder/card. File sources can be used with Inspect Copy only."},
        {"a file as primary",
         [](GateTest& t) { t.useSetup(t.source, t.disk.makeFile("p.bin"), std::nullopt); }, false,
         "Copy tasks require a destination folder. File destinations can be used with Inspect Copy only."},
        {"a file as backup", [](GateTest& t) { t.useSetup(t.source, t.primary, t.disk.makeFile("b.bin")); },
         false,
         "Copy tasks require backup destination to be a folder. File backup destinations can be used with "
         "Inspect "
         "Copy only."},
        {"a blank card label",
         [](GateTest& t) {
             t.useSetup(t.source, t.primary, std::nullopt);
             t.model->setNamingMode(FolderNamingMode::cameraRoll);
             t.model->setCameraCardLabel(" ");
         },
         false, "Enter a card label to generate the camera-roll folder name (example: CAM1)."},
        {"an empty typed name uses the source name",
         [](GateTest& t) {
             // With nothing typed the job folder takes the source's name, CARD_A, so this setup is
             // complete.
             t.useSetup(t.source, t.primary, std::nullopt);
             t.model->setFolderNameInput("");
         },
         true, std::nullopt},
        {"a typed name of two dots",
         [](GateTest& t) {
             t.useSetup(t.source, t.primary, std::nullopt);
             t.model->setFolderNameInput("..");
         },
         false, "The folder name cannot be \".\" or \"..\". Enter another folder name."},
        {"a typed name too long for the filesystem",
         [](GateTest& t) {
             t.useSetup(t.source, t.primary, std::nullopt);
             // 300 bytes is over the limit of 255, and the drops before it are valid, so the name
             // is the sole reason to refuse.
             t.model->setFolderNameInput(std::string(300, 'x'));
         },
         false, "The folder name is too long: at most 255 bytes are allowed. Enter a shorter folder name."},
        {"a destination inside the source",
         [](GateTest& t) { t.useSetup(t.source, t.disk.makeFolder("CARD_A/out"), std::nullopt); }, false,
         "A destination cannot be inside the source. Choose a destination outside the source folder."},
        {"the source as destination", [](GateTest& t) { t.useSetup(t.source, t.primary, t.source); }, false,
         "A destination cannot be inside the source. Choose a destination outside the source folder."},
        {"the source inside the job folder",
         [](GateTest& t) {
             // The job folder would be Primary/JOB, and the source Primary/JOB/card lies inside
             // it: the copy would write into a folder that holds its own source.
             const auto inside = t.disk.makeFolder("Primary/JOB/card");
             t.useSetup(inside, t.primary, std::nullopt);
             t.model->setFolderNameInput("JOB");
         },
         false,
         "The source cannot be inside the job folder it would be copied to. Choose another source, "
         "destination or "
         "folder name."},
        {"the source is the job folder of the backup",
         [](GateTest& t) {
             // No name is typed, so the job folder is named after the source. In the backup that
             // makes Backup/CARD_B, which is the source itself; the primary's job folder would be
             // Primary/CARD_B and is no problem.
             const auto jobFolder = t.disk.makeFolder("Backup/CARD_B");
             t.useSetup(jobFolder, t.primary, t.backup);
         },
         false,
         "The source cannot be inside the job folder it would be copied to. Choose another source, "
         "destination or "
         "folder name."},
        {"a source inside a destination but beside the job folder",
         [](GateTest& t) {
             // The job folder is Primary/new-card and the source Primary/old-card. Lying inside a
             // destination is allowed as long as the source is not inside the job folder.
             const auto old = t.disk.makeFolder("Primary/old-card");
             t.disk.makeFile("Primary/old-card/a.mov", 3);
             t.useSetup(old, t.primary, std::nullopt);
             t.model->setFolderNameInput("new-card");
         },
         true, std::nullopt},
    };
    for (const GateCase& row : cases) {
        SCOPED_TRACE(row.what);
        model = std::make_unique<AppModel>(environment());
        row.arrange(*this);
        EXPECT_EQ(testsupport::judged(*model).canAddJob(), row.canAdd);
        // The views' verdict, judged in the background, refuses the same setups with the same reason.
        ASSERT_TRUE(testing::processEventsUntil([&] { return !model->isJudgingSetup(); }));
        EXPECT_EQ(model->setupVerdict(),
                  (SetupVerdict{false, row.canAdd, row.canAdd ? std::nullopt : row.alert}));
        // Compared with the count afterwards: a refusal must leave it unchanged, and an accepted
        // setup must add exactly one job.
        const std::size_t before = model->jobs().size();
        testsupport::addToBatch(*model);
        if (row.alert) {
            expectAlert(*row.alert);
            EXPECT_EQ(model->jobs().size(), before);
        } else {
            EXPECT_FALSE(model->isShowingAlert()) << model->alertMessage();
            EXPECT_EQ(model->jobs().size(), before + 1);
        }
    }
}

TEST_F(GateTest, DestinationsThatBecameOneFolderAfterChoosingAreStillRefused) {
    useSetup(source, primary, backup);
    // The backup is replaced on disk by a link to the primary after it was chosen.
    std::filesystem::remove(backup);
    // The stored backup path reads as before but now leads to the primary. The check made at the
    // drop no longer holds, so the gate has to look at the disk again.
    std::filesystem::create_directory_symlink(primary, backup);
    // Nothing the model holds changed, so only a change of the setup judges it again.
    model->setFolderNameInput("again");
    EXPECT_FALSE(testsupport::judged(*model).canAddJob());
    ASSERT_TRUE(testing::processEventsUntil([&] { return !model->isJudgingSetup(); }));
    EXPECT_EQ(model->setupVerdict().refusal, "Primary and backup destination cannot be the same folder.");
    testsupport::addToBatch(*model);
    expectAlert("Primary and backup destination cannot be the same folder.");
    EXPECT_TRUE(model->jobs().empty());
}

TEST_F(GateTest, AddingTheSameSetupTwiceAddsOneJobSilently) {
    useSetup(source, primary, backup);
    model->setFolderNameInput("Day1");
    testsupport::addToBatch(*model);
    ASSERT_EQ(model->jobs().size(), 1u);
    // A reference into the model's list, so the checks below see the stored job and not a copy.
    const BatchJob& job = *model->jobs().front();
    EXPECT_EQ(job.folderName(), "Day1");
    EXPECT_EQ(job.detailText(), "Queued");
    EXPECT_EQ(job.checksumMode(), ChecksumMode::md5);
    ASSERT_TRUE(job.preflightSummary().has_value());
    EXPECT_EQ(job.preflightSummary(), model->preflightSummary());
    // The typed name is used up by adding, so it does not carry over to the next card.
    EXPECT_EQ(model->folderNameInput(), "");
    EXPECT_TRUE(model->hasQueuedJobs());
    EXPECT_FALSE(model->hasActiveCopyTasks());

    // The name field is now empty and would give CARD_A instead of Day1, yet the setup counts as
    // queued: the folder name plays no part in that comparison.
    EXPECT_TRUE(testsupport::judged(*model).isCurrentSetupAlreadyQueued());
    EXPECT_FALSE(testsupport::judged(*model).canAddJob());
    testsupport::addToBatch(*model);
    EXPECT_EQ(model->jobs().size(), 1u);
    // Adding a setup that is already queued is refused without a message, unlike the refusals in
    // the gate table.
    EXPECT_FALSE(model->isShowingAlert());
}

TEST_F(GateTest, AlreadyQueuedComparesResolvedSourcesAndDestinationSets) {
    std::filesystem::create_directory_symlink(source, disk / "card-link");
    const auto other = disk.makeFolder("Other");
    // A job is first queued with queuedBackup, then changeSetup alters the same model. expected
    // tells whether the changed setup still counts as the queued one.
    struct QueuedCase {
        const char* what;
        std::optional<std::filesystem::path> queuedBackup;
        std::function<void(AppModel&)> changeSetup;
        bool expected;
    };
    const QueuedCase cases[] = {
        {"same setup, finished job", backup, [](AppModel&) {}, true},
        {"primary and backup swapped", backup,
         [&](AppModel& m) {
             // The swap needs a third folder on the way, since primary and backup may not be the
             // same even for a moment: Primary and Backup, then Primary and Other, then Backup and
             // Other, and at last Backup and Primary.
             testsupport::dropFolder(m, DropRole::backupDestination, other);
             testsupport::dropFolder(m, DropRole::destination, backup);
             testsupport::dropFolder(m, DropRole::backupDestination, primary);
         },
         true},
        {"source through a link", backup,
         [&](AppModel& m) { testsupport::dropFolder(m, DropRole::source, disk / "card-link"); }, true},
        {"a backup added", std::nullopt,
         [&](AppModel& m) { testsupport::dropFolder(m, DropRole::backupDestination, backup); }, false},
        {"another backup", backup,
         [&](AppModel& m) { testsupport::dropFolder(m, DropRole::backupDestination, other); }, false},
        {"another source", backup, [&](AppModel& m) { testsupport::dropFolder(m, DropRole::source, other); },
         false},
    };
    for (const QueuedCase& row : cases) {
        SCOPED_TRACE(row.what);
        model = std::make_unique<AppModel>(environment());
        useSetup(source, primary, row.queuedBackup);
        testsupport::addToBatch(*model);
        ASSERT_EQ(model->jobs().size(), 1u);
        // The job is marked as finished in all rows, so the matching ones also show that a
        // finished job still counts as queued.
        model->jobs().front()->setStatus(BatchJobStatus::done);
        row.changeSetup(*model);
        // A refused drop would leave the old setup in place, and a row that expects a match would
        // then pass without testing its change.
        ASSERT_FALSE(model->isShowingAlert()) << model->alertMessage();
        EXPECT_EQ(testsupport::judged(*model).isCurrentSetupAlreadyQueued(), row.expected);
        ASSERT_TRUE(testing::processEventsUntil([&] { return !model->isJudgingSetup(); }));
        EXPECT_EQ(model->setupVerdict().isAlreadyQueued, row.expected);
    }
}

TEST_F(GateTest, NothingIsAddedWhileASourceIsBeingEjected) {
    useSetup(source, primary, std::nullopt);
    // The ejected volume is the temporary folder that holds the source, not the source itself, so
    // the source has to be recognised as lying beneath it.
    model->setEjectingSourceVolumes({disk.path()});
    EXPECT_FALSE(testsupport::judged(*model).canAddJob());
    testsupport::addToBatch(*model);
    EXPECT_TRUE(model->jobs().empty());
    // The refusal is silent here: no job and no alert.
    EXPECT_FALSE(model->isShowingAlert());
}

TEST_F(GateTest, CameraRollNamingClearsOnlyTheLabelAfterAdding) {
    useSetup(source, primary, std::nullopt);
    model->setCameraRollDate(localDate(2024, 3, 5));
    model->setNamingMode(FolderNamingMode::cameraRoll);
    // Camera-roll naming does not use this text, so it must survive the adding; the label, which
    // went into the name, is cleared.
    model->setFolderNameInput("kept");
    model->setCameraCardLabel("CAM1");
    testsupport::addToBatch(*model);
    ASSERT_EQ(model->jobs().size(), 1u);
    EXPECT_EQ(model->jobs().front()->folderName(), "20240305_CAM1");
    EXPECT_EQ(model->cameraCardLabel(), "");
    EXPECT_EQ(model->folderNameInput(), "kept");
}

} // namespace
} // namespace brimvale

namespace brimvale {
namespace {

// Answers every chooser with the next folder of a list and records where each one opened.
class ScriptedPicker final : public FolderPicker {
public:
    // Calls back before it returns, so a test can read openedAt right after asking for a folder.
    // An empty answer cancels, and so does a list that has run out.
    void chooseFolder(const FolderPickerRequest& request, FolderChosen chosen) override {
        openedAt.push_back(firstFolderOf(request.startCandidates));
        if (answers.empty()) {
            chosen(std::nullopt);
            return;
        }
        auto answer = answers.front();
        answers.erase(answers.begin());
        chosen(answer);
    }
    std::vector<std::optional<std::filesystem::path>> answers;
    std::vector<std::optional<std::filesystem::path>> openedAt;
};

TEST(FolderChooserStart, LastChoiceElseMediaFolderElseHome) {
    TempDir disk;
    const auto home = disk.makeFolder("home");
    const auto media = disk.makeFolder("media-user");
    const auto chosen = disk.makeFolder("Chosen");
    const auto missing = disk.path() / "missing";
    struct Case {
        const char* what;
        std::optional<std::filesystem::path> lastChosen;
        std::vector<std::filesystem::path> mediaFolders;
        std::filesystem::path expected;
    };
    // The expected order is the last choice, then the media folders from first to last, then home.
    // A candidate that does not exist or is not a folder is passed over: missing is never created,
    // and note.txt exists but is a file.
    const Case cases[] = {
        {"nothing chosen, no media folder", std::nullopt, {missing}, home},
        {"nothing chosen, first media folder missing", std::nullopt, {missing, media}, media},
        {"a folder chosen before", chosen, {media}, chosen},
        {"the chosen folder is gone", missing, {media}, media},
        {"the chosen folder is gone and no media", missing, {}, home},
        {"a file is no folder to open", disk.makeFile("note.txt"), {}, home},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(folderChooserStart(c.lastChosen, {c.mediaFolders, home}), c.expected);
    }
}

// A source picked from the list while a dropped one is still being checked is the newer choice: the drop's
// answer, when it comes, changes nothing.
TEST_F(SetupTest, ASourcePickedWhileADropIsCheckedSupersedesTheDrop) {
    const auto dropped = disk.makeFolder("CARD_DROPPED");
    model->setSourceFolder(dropped);
    // The drop is still being checked because no events have been processed since it was made.
    ASSERT_EQ(model->checkingDrop(DropRole::source), dropped);
    model->setSelectedSourceURL(source);
    EXPECT_FALSE(model->checkingDrop(DropRole::source));
    // Waits for a change that must not come, so a passing run uses up the whole three seconds.
    // That gives the late answer of the drop time to arrive and do harm if it could.
    EXPECT_FALSE(testing::processEventsUntil([&] { return model->selectedSourceURL() != source; },
                                             std::chrono::seconds(3)));
    EXPECT_EQ(model->selectedSourceURL(), source);
    EXPECT_FALSE(model->isShowingAlert()) << model->alertMessage();
}

TEST_F(SetupTest, EachChooserOpensAtTheLastFolderChosenForItsRole) {
    const auto home = disk.makeFolder("home");
    const auto media = disk.makeFolder("media-user");
    // Shared with the model's environment, so the test can still script the answers and read
    // openedAt once the model holds it.
    auto picker = std::make_shared<ScriptedPicker>();
    auto env = environment();
    env.preflightSystem.readVolume = roomyLocalVolume;
    env.folderPicker = picker;
    // The first media folder is never created, so a chooser with no earlier choice is expected to
    // open at the second.
    env.chooserPlaces = {{disk.path() / "no-media", media}, home};
    model = std::make_unique<AppModel>(std::move(env));

    using Choose = void (AppModel::*)();
    struct Role {
        const char* what;
        Choose choose;
        std::filesystem::path answer;
    };
    const Role roles[] = {
        {"source", &AppModel::chooseSourceFolderManually, source},
        {"primary", &AppModel::chooseDestinationFolder, primary},
        {"backup", &AppModel::chooseBackupDestinationFolder, backup},
    };
    for (const Role& role : roles) {
        SCOPED_TRACE(role.what);
        // The picker is shared by the three roles, so its record is emptied to hold this role's
        // openings alone.
        picker->openedAt.clear();
        // The first call chooses the folder and the second cancels.
        picker->answers = {role.answer, std::nullopt};
        (model.get()->*role.choose)();
        (model.get()->*role.choose)();
        // First at the media folder, then where this role's last choice was; a cancel keeps it.
        EXPECT_EQ(picker->openedAt, (std::vector<std::optional<std::filesystem::path>>{media, role.answer}));
        (model.get()->*role.choose)();
        // The third opening shows that the cancelled second one did not erase the remembered
        // folder. The answers have run out by now, so this call cancels as well.
        EXPECT_EQ(picker->openedAt.back(), role.answer);
    }
    // Chosen folders go through the same check as dropped ones, so the choices are stable once
    // none of the three roles is being checked.
    ASSERT_TRUE(testing::processEventsUntil([&] {
        return !model->checkingDrop(DropRole::source) && !model->checkingDrop(DropRole::destination) &&
               !model->checkingDrop(DropRole::backupDestination);
    }));
    EXPECT_EQ(model->selectedSourceURL(), source);
    EXPECT_EQ(model->destinationURL(), primary);
    EXPECT_EQ(model->backupDestinationURL(), backup);
}

} // namespace
} // namespace brimvale
