// Job rows in every state with the longest names a person meets, in the smallest window.
#include "UiTestSupport.h"
#include "engine/CopyIssue.h"
#include "model/BatchJob.h"
#include "support/AddToBatch.h"
#include "support/DropFolder.h"
#include "ui/look/MotionPreference.h"
#include "ui/queue/BatchJobRowView.h"
#include "ui/queue/QueueSection.h"
#include "ui/text/ElidedLabel.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QMetaObject>
#include <QScrollArea>
#include <QScrollBar>
#include <atomic>
#include <gtest/gtest.h>
#include <string>

namespace brimvale {
namespace {

using namespace brimvale::testing;

// A 43-character volume label, the most a camera card's file system takes.
std::string longVolumeLabel(int index) {
    // The fixed part has 41 characters. Adding 10 keeps the number at two digits for an index from
    // 0 to 89, so the length stays at 43.
    return "SANDISK_EXTREME_PRO_PORTABLE_SSD_4TB_CARD" + std::to_string(10 + index);
}

// A 255-byte folder name, the most a Linux file name holds: words, and a run without a break.
std::string longFolderName(int index) {
    // The start takes 52 characters, number included. Adding 4 at a time passes 255 at 256, so the
    // last character is cut off again. The number stands near the front, so names still differ in
    // the first 60 characters that failure messages show.
    std::string name = "Wedding_Ceremony_and_Reception_Main_Camera_Angle_" + std::to_string(10 + index) + "_";
    while (name.size() < 255) {
        name += "Take";
    }
    name.resize(255);
    return name;
}

class LongNameRows : public ::testing::Test {
protected:
    ModelOnTempFolders fixture;
    // Set by a test before it starts the batch; the report poster below then calls it once at
    // most.
    std::function<void()> duringCopy;
    std::atomic<bool> calledDuringCopy = false;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ContentView> view;

    void SetUp() override {
        // This setting lives outside the fixture, so TearDown has to switch it off again for the
        // tests that follow.
        setReduceMotion(true);
        AppModel::Environment environment = fixture.environment();
        // The lambda holds a pointer to the fixture and moves into the model with the environment,
        // so the fixture's members have to outlive the model.
        environment.runReportPoster = [this](Task report, bool) {
            // The exchange lets exactly one caller through, even if reports come from several
            // threads at the same time.
            if (duringCopy && !calledDuringCopy.exchange(true)) {
                duringCopy();
            }
            // Queued, so the report runs later from the event loop on the application's thread and
            // not inside the poster's caller.
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(report), Qt::QueuedConnection);
        };
        model = std::make_unique<AppModel>(std::move(environment));
        view = std::make_unique<ContentView>(*model);
        view->resize(920, 680);
        view->show();
        drainEvents();
    }
    void TearDown() override {
        // The view refers to the model and therefore goes first.
        view.reset();
        model.reset();
        setReduceMotion(false);
    }

    // A destination nested in long folder names, as an archive drive's often is.
    std::filesystem::path destination() {
        return fixture.disk.makeFolder("Archive_Drive_RAID_Primary_2026/Client_Deliveries_Northern_Region/"
                                       "Feature_Documentary_Production/"
                                       "Principal_Photography_Block_B/Day_014_Location_Harbour_Warehouse");
    }

    // Makes a card with the given number of clips, selects it with the shared destination, and
    // adds it under a long name. The expectations in here do not stop the test; if no job appears
    // the result is null, so callers have to check it before use.
    BatchJob* addJob(int index, int files, std::size_t size) {
        const std::string card = "mounts/" + longVolumeLabel(index);
        for (int file = 0; file < files; ++file) {
            fixture.disk.makeFile(card + "/DCIM/C" + std::to_string(100 + file) + ".MOV", size);
        }
        model->setSelectedSourceURL(fixture.disk.path() / card);
        testsupport::dropFolder(*model, DropRole::destination, destination());
        // The window waits only a moment for a worker's look at a drive; the answer may come later.
        EXPECT_TRUE(testsupport::processEventsUntil(
            [&] { return model->destinationURL() == destination() || model->isShowingAlert(); },
            std::chrono::seconds(60)));
        model->setNamingMode(FolderNamingMode::manual);
        model->setFolderNameInput(longFolderName(index));
        // Taken before adding, so success means exactly one job more. An alert also ends the wait,
        // and its message is then reported instead of a bare timeout after 60 seconds.
        const std::size_t before = model->jobs().size();
        EXPECT_TRUE(testsupport::addToBatch(*model));
        EXPECT_TRUE(testsupport::processEventsUntil(
            [&] { return model->jobs().size() == before + 1 || model->isShowingAlert(); },
            std::chrono::seconds(60)));
        EXPECT_FALSE(model->isShowingAlert()) << model->alertMessage();
        return model->jobs().size() == before + 1 ? model->jobs().back() : nullptr;
    }

    // Maps to the view's coordinates, so rows, their nested parts and the list can be compared
    // directly. The part has to be inside the view for the mapping to work.
    QRect placeOf(const QWidget* widget) const {
        return QRect(widget->mapTo(view.get(), QPoint(0, 0)), widget->size());
    }

    // No row is wider than the list, the list never scrolls sideways, and no visible part of a row
    // reaches past the list's right edge or the window's.
    void expectRowsFit(const std::string& where) {
        drainEvents();
        QWidget* rowsArea = view->queueSection()->rowsArea();
        // A scroll area's content has the viewport as its parent, and the viewport has the scroll
        // area, hence two steps up. Another container in between would make the cast fail.
        auto* list = qobject_cast<QScrollArea*>(rowsArea->parentWidget()->parentWidget());
        ASSERT_NE(list, nullptr);
        // The viewport leaves out the frame and a vertical scroll bar, so a part hidden behind
        // that bar counts as outside.
        const QRect listPlace = placeOf(list->viewport());
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << where << ": the list scrolls sideways";
        for (BatchJobRowView* row : view->queueSection()->rows()) {
            const std::string rowName = where + ", row " + row->job()->folderName().substr(0, 60);
            EXPECT_LE(row->width(), list->viewport()->width()) << rowName;
            EXPECT_LE(placeOf(row).right(), listPlace.right()) << rowName;
            std::string outside;
            for (const QWidget* part : row->findChildren<QWidget*>()) {
                // Asks whether the part would show if its row did. Parts of a collapsed section
                // are skipped, while rows scrolled out of sight are still measured.
                if (!part->isVisibleTo(row) || part->width() == 0) {
                    continue;
                }
                const QRect place = placeOf(part);
                // QRect's right edge is left + width - 1, so in a view 920 wide the last column is
                // 919; that is why 1 is taken off the width below.
                if (place.right() > listPlace.right() || place.left() < 0 ||
                    place.right() > view->width() - 1) {
                    // Gathers the offenders of a row in one string, so a single failure names them
                    // all with class and accessible name.
                    outside += std::string(" ") + part->metaObject()->className() + " \"" +
                               part->accessibleName().left(40).toStdString() + "\"";
                }
            }
            EXPECT_EQ(outside, "") << rowName << ": these reach past the list";
        }
    }
};

TEST_F(LongNameRows, NoRowInAnyStateIsWiderThanTheListAt920x680) {
    // The first job copies for real and is held paused; the others are put in each state.
    BatchJob* paused = addJob(0, 4, 1'000'000);
    BatchJob* queued = addJob(1, 1, 1000);
    BatchJob* running = addJob(2, 1, 1000);
    BatchJob* waiting = addJob(3, 1, 1000);
    BatchJob* waitingForStuckDrive = addJob(4, 1, 1000);
    BatchJob* stopped = addJob(5, 1, 1000);
    BatchJob* failed = addJob(6, 1, 1000);
    BatchJob* review = addJob(7, 1, 1000);
    BatchJob* verified = addJob(8, 1, 1000);
    for (const BatchJob* job :
         {paused, queued, running, waiting, waitingForStuckDrive, stopped, failed, review, verified}) {
        ASSERT_NE(job, nullptr);
    }
    ASSERT_EQ(paused->folderName().size(), 255u);

    // These setters only dress the job up; nothing is copied for it. Speed, camera and clip name
    // are filled in to give the row its longest line.
    running->setStatus(BatchJobStatus::copying);
    running->setProgress(0.42);
    running->setTransferSpeedBytesPerSecond(412'000'000.0);
    running->setSourceCameraLabel("ARRI ALEXA Mini LF Large Format Cinema Camera System");
    running->setSourceClipName(longFolderName(20) + ".MOV");

    // Both waiting jobs first get the same issue about the drive of job 3. The second then loses
    // its issue and gets a text naming its own drive, so the state is measured with an issue and
    // without.
    const std::filesystem::path drive = fixture.disk.path() / "mounts" / longVolumeLabel(3);
    for (BatchJob* job : {waiting, waitingForStuckDrive}) {
        job->setStatus(BatchJobStatus::waitingForDrive);
        job->setProgress(0.55);
        job->setIssue(CopyIssue::describe(SecureCopyError::driveDisconnected(drive), job->sourceURL(),
                                          job->destinationRootURL()));
        job->setDetailText("Waiting for original drive: " + longVolumeLabel(3));
    }
    waitingForStuckDrive->setIssue(std::nullopt);
    waitingForStuckDrive->setDetailText("Waiting for " + longVolumeLabel(4) +
                                        ": a stopped copy is still waiting for this drive to answer.");

    stopped->setStatus(BatchJobStatus::cancelled);
    stopped->setProgress(0.12);
    stopped->setDetailText("Stopped by user.");

    // Used as text only, no such file is made. With .MOV the last part has 259 characters, more
    // than a real file name may have.
    const std::string longFile = "DCIM/" + longFolderName(30) + "/" + longFolderName(31) + ".MOV";
    failed->setStatus(BatchJobStatus::failed);
    failed->setProgress(0.37);
    CopyIssue issue;
    issue.title = "Checksum mismatch";
    issue.explanation = "The destination does not match the source: " + longFolderName(31) + ".MOV.";
    issue.nextStep = "Keep the original media. Check the destination drive and cable, then retry.";
    issue.filePath = (failed->sourceURL() / longFile).string();
    issue.destinationPath = (destination() / failed->folderName() / longFile).string();
    issue.technicalDetails = TextLines({"Checksum mismatch for " + longFile, "Domain: copy, code 1"});
    failed->setIssue(issue);
    failed->setDetailText("Failed: Checksum mismatch for " + longFile);

    // Shared by the two finished jobs. The first also gets source changes; for the second, one
    // skipped file is added, so the two rows show different details.
    DeliverySummary summary;
    summary.fileCount = 412;
    summary.bytes = 512'000'000'000;
    summary.elapsed = 3725;
    summary.destinationCount = 2;
    summary.checksumVerified = true;
    review->setStatus(BatchJobStatus::done);
    review->setProgress(1);
    review->setVerificationCompleted(true);
    review->setSourceChanges({{longFile, SourceFileChange::Kind::added},
                              {"DCIM/" + longFolderName(32) + ".MOV", SourceFileChange::Kind::modified}});
    review->setDeliverySummary(summary);

    summary.skippedFiles = 1;
    summary.skippedMissingFiles = {longFile};
    verified->setStatus(BatchJobStatus::done);
    verified->setProgress(1);
    verified->setVerificationCompleted(true);
    verified->setDeliverySummary(summary);

    // Measured before the batch starts, while the first job is still queued like the second.
    expectRowsFit("collapsed, nothing running");

    // Has to be in place before the batch starts. It is called from within a report, so it only
    // queues the pause, which then runs from the event loop of the model's thread.
    duringCopy = [&] {
        QMetaObject::invokeMethod(
            model.get(), [&] { model->pauseBatch(); }, Qt::QueuedConnection);
    };
    model->startBatch();
    ASSERT_TRUE(processEventsUntil([&] { return model->isBatchPaused(); }, std::chrono::seconds(60)));
    // The pause has to catch the job in the middle of its work; a job already finished would leave
    // the paused row unmeasured.
    ASSERT_TRUE(isWorking(paused->status()));
    expectRowsFit("collapsed, the first paused");

    for (BatchJobRowView* row : view->queueSection()->rows()) {
        // Rows stay expanded, so the last turn measures the list with all of them open. Each turn
        // waits for the motion to settle, since sizes read halfway would not be the final ones.
        row->setExpanded(true);
        ASSERT_TRUE(motionSettles());
        expectRowsFit("row " + row->job()->folderName().substr(0, 60) + " expanded");
    }

    // A shortened text is still whole where a screen reader reads it.
    int shortened = 0;
    for (BatchJobRowView* row : view->queueSection()->rows()) {
        for (ElidedLabel* label : row->findChildren<ElidedLabel*>()) {
            if (label->isVisibleTo(row) && label->isShortened()) {
                ++shortened;
                QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
                ASSERT_NE(accessible, nullptr);
                // The label's text is the full one even while a shortened form is painted, so the
                // accessible name has to equal it.
                EXPECT_EQ(accessible->text(QAccessible::Name), label->text());
            }
        }
    }
    // Without at least one shortened label the loop above would have checked nothing and passed.
    EXPECT_GT(shortened, 0);
    model->stopBatch();
    // The batch has to end before TearDown destroys the view and the model, so the test waits for
    // it here.
    ASSERT_TRUE(processEventsUntil([&] { return !model->isBatchRunning(); }, std::chrono::seconds(60)));
}

} // namespace
} // namespace brimvale
