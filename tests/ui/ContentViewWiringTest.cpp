/*
 * Sends drags, key presses and clicks to the main window's widgets and checks that they change the
 * model, and that the model's new state comes back as texts, badges, buttons and forms. The
 * fixture tests share one disk folder, model and view; a typical one drops a source and a
 * destination, adds a job, runs or edits the queue and reads the row again. Much of the model's
 * work ends later on the event loop, so a test waits for the model's state first, then refreshes
 * the view, then reads widgets. The setup verdict test builds its own model instead, because it
 * has to hold back and count the tasks that judge the setup.
 */
#include "UiTestSupport.h"
#include "model/BatchJob.h"
#include "support/DropFolder.h"
#include "ui/ContentView.h"
#include "ui/MainLayoutForm.h"
#include "ui/look/ProfessionalProgressBar.h"
#include "ui/look/RoundIconButton.h"
#include "ui/queue/BatchJobRowView.h"
#include "ui/queue/QueueSection.h"
#include "ui/setup/DropZoneFrame.h"
#include "ui/setup/ReadyToAddCallout.h"
#include "ui/setup/SourceDestinationDropSection.h"
#include "ui/setup/SourceSection.h"

#include <QBuffer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <deque>
#include <gtest/gtest.h>

namespace brimvale {
namespace {

using namespace brimvale::testing;

// A drag that enters the zone and drops there, as the desktop delivers it. Returns whether the zone took
// the drop; `hovered` tells whether the zone's kind was marked as targeted while the drag hovered.
struct DropOutcome {
    // Acceptance of the enter event and of the drop are kept apart, because a zone answers them in
    // two separate handlers.
    bool entered = false;
    bool dropped = false;
};

// Sends the events straight to the zone, so both handlers have run when this returns.
// `whileHovering` is called between them, the one moment at which the targeted mark can be
// observed.
DropOutcome dragAndDrop(QWidget* zone, const QList<QUrl>& urls,
                        const std::function<void()>& whileHovering = {}) {
    QMimeData data;
    data.setUrls(urls);
    DropOutcome outcome;
    const QPoint inside(zone->width() / 2, zone->height() / 2);
    QDragEnterEvent enter(inside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &enter);
    outcome.entered = enter.isAccepted();
    if (whileHovering) {
        whileHovering();
    }
    // The drop is sent even after a refused enter, so a test of refused drags exercises the drop
    // handler as well.
    QDropEvent drop(QPointF(inside), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &drop);
    outcome.dropped = drop.isAccepted();
    return outcome;
}

class ContentViewWiring : public ContentViewTest {
protected:
    // Makes a source shaped like a camera card: clips C0.MOV, C1.MOV and so on under DCIM, with
    // the card's root as the result. The fill letter follows the index, so C0 holds 'a', C1 holds
    // 'b', and C26 would hold 'a' again; neighbouring clips of one size still differ in content.
    std::filesystem::path card(const std::string& name, int files, std::size_t size) {
        const auto root = fixture.disk.makeFolder(name);
        for (int index = 0; index < files; ++index) {
            fixture.disk.makeFile(name + "/DCIM/C" + std::to_string(index) + ".MOV", size,
                                  static_cast<char>('a' + index % 26));
        }
        return root;
    }

    // Sets a ready setup through drops and adds the job with the callout's button.
    BatchJob* addJobThroughTheWindow(const std::filesystem::path& source,
                                     const std::filesystem::path& primary, const std::string& folderName) {
        EXPECT_TRUE(dragAndDrop(view->dropSection()->sourceZone(), {fileUrl(source)}).dropped);
        // The wait also ends on an alert, so a refused folder does not use up the whole timeout.
        // Such a refusal passes this line and shows up further down, where the callout is expected
        // to be ready.
        EXPECT_TRUE(processEventsUntil(
            [&] { return model->selectedSourceURL() == source || model->isShowingAlert(); }));
        EXPECT_TRUE(dragAndDrop(view->dropSection()->destinationZone(), {fileUrl(primary)}).dropped);
        EXPECT_TRUE(processEventsUntil(
            [&] { return model->destinationURL() == primary || model->isShowingAlert(); }));
        drainEvents();
        // The refresh brings the form up to date with both folders before its naming field is
        // looked up.
        view->refresh();
        QLineEdit* field = view->sourceSection()->folderNameField();
        field->setFocus();
        // With the old text selected, the first typed character replaces it; otherwise the name
        // would be added to whatever the field already holds.
        field->selectAll();
        QTest_typeText(field, QString::fromStdString(folderName));
        view->refresh();
        EXPECT_EQ(view->sourceSection()->calloutForm(), ReadyToAddCalloutForm::ready);
        QPushButton* add = view->sourceSection()->addToBatchButton();
        EXPECT_NE(add, nullptr);
        // Counted before the click, so that the result can tell a job added by this press from one
        // that an earlier call left in the list.
        const std::size_t before = model->jobs().size();
        if (add != nullptr) {
            add->click();
        }
        // The press ends once the setup's drives have answered.
        processEventsUntil([&] { return !model->checkingDrive(); }, std::chrono::seconds(60));
        drainEvents();
        // Null means that the press added nothing; callers assert on it and most print the model's
        // alert message as the reason. A new job is taken from the end of the list.
        return model->jobs().size() == before + 1 ? model->jobs().back() : nullptr;
    }

    static void QTest_typeText(QLineEdit* field, const QString& text) {
        // textEdited is the signal of user edits; typing reaches it through key events.
        for (const QChar character : text) {
            // The key code can stay 0, because a line edit inserts the text that the event
            // carries.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
            QCoreApplication::sendEvent(field, &press);
        }
    }

    // Refreshes before reading, so the row reflects the model as it is now. With no row or with
    // several the result is null, which callers assert on before using it.
    BatchJobRowView* onlyRow() {
        view->refresh();
        const auto rows = view->queueSection()->rows();
        return rows.size() == 1 ? rows.front() : nullptr;
    }
};

// Follows the setup from an empty window: the source alone leaves the first-run form in place, and
// the primary destination is what switches it to the compact form and brings up the queue.
TEST_F(ContentViewWiring, DroppedFoldersSetTheSourceAndThePrimaryAndSwitchToTheCompactForm) {
    const auto source = card("CARD_A", 2, 10);
    const auto primary = fixture.disk.makeFolder("SSD");
    EXPECT_EQ(view->layoutForm().setupForm, SetupSectionForm::firstRun);
    EXPECT_FALSE(view->queueSection()->isVisible());
    EXPECT_EQ(view->dropSection()->sourceZoneText(), QStringLiteral("Drop source folder/card or file here"));

    bool hovered = false;
    // The mark is copied out during the hover, since it is already cleared again when dragAndDrop
    // returns, as the checks below confirm.
    const DropOutcome onSource = dragAndDrop(view->dropSection()->sourceZone(), {fileUrl(source)},
                                             [&] { hovered = view->dropTargets().isSourceDropTargeted; });
    EXPECT_TRUE(onSource.entered);
    EXPECT_TRUE(onSource.dropped);
    EXPECT_TRUE(hovered);
    EXPECT_FALSE(view->dropTargets().isSourceDropTargeted);
    // An accepted drop does not mean that the model has the folder yet; it arrives while events
    // are processed, once its drive has been checked.
    ASSERT_TRUE(processEventsUntil([&] { return model->selectedSourceURL() == source; }));
    drainEvents();
    // A source alone keeps the first-run form; its path shows in the zone.
    EXPECT_EQ(view->layoutForm().setupForm, SetupSectionForm::firstRun);
    EXPECT_EQ(view->dropSection()->sourceZoneText(), QString::fromStdString(source.string()));

    // Reset, so that the value left by the source drag cannot pass for a mark on the destination
    // zone.
    hovered = false;
    const DropOutcome onPrimary =
        dragAndDrop(view->dropSection()->destinationZone(), {fileUrl(primary)},
                    [&] { hovered = view->dropTargets().isDestinationDropTargeted; });
    EXPECT_TRUE(onPrimary.dropped);
    EXPECT_TRUE(hovered);
    ASSERT_TRUE(processEventsUntil([&] { return model->destinationURL() == primary; }));
    drainEvents();
    EXPECT_EQ(view->layoutForm().setupForm, SetupSectionForm::compact);
    EXPECT_TRUE(view->sourceSection()->isVisible());
    EXPECT_TRUE(view->queueSection()->isVisible());
    EXPECT_TRUE(view->queueSection()->showsEmptyState());
    EXPECT_EQ(view->dropSection()->destinationZoneText(), QString::fromStdString(primary.string()));
    EXPECT_EQ(view->dropSection()->backupDestinationZoneText(),
              QStringLiteral("Drop backup destination or file (optional)"));

    // The compact backup zone takes drops too.
    const auto backup = fixture.disk.makeFolder("RAID");
    EXPECT_TRUE(dragAndDrop(view->dropSection()->backupDestinationZone(), {fileUrl(backup)}).dropped);
    ASSERT_TRUE(processEventsUntil([&] { return model->backupDestinationURL() == backup; }));
}

// While the drive of a dropped folder is asked, the zone that took it says that it checks that drive, in
// the first-run form and in the compact one; once the drive answers, the zone shows the folder.
TEST_F(ContentViewWiring, AZoneSaysItChecksTheDriveOfAFolderDroppedOnIt) {
    using Zone = QString (SourceDestinationDropSection::*)() const;
    // A pointer to a member function lets each case name the getter of its own zone, so one loop
    // can check three different zones.
    struct ZoneCase {
        DropRole role;
        std::filesystem::path folder;
        Zone zoneText;
        SetupSectionForm form;
    };
    // The order of the cases matters, as each one builds on the folders set before it. The first
    // destination is still dropped on the first-run form, and its arrival makes the form compact
    // for the three cases that follow; the last two replace a source and a destination that are
    // already set.
    const ZoneCase cases[] = {
        {DropRole::source, card("CARD_S", 1, 10), &SourceDestinationDropSection::sourceZoneText,
         SetupSectionForm::firstRun},
        {DropRole::destination, fixture.disk.makeFolder("SSD_ONE"),
         &SourceDestinationDropSection::destinationZoneText, SetupSectionForm::firstRun},
        {DropRole::backupDestination, fixture.disk.makeFolder("RAID_ONE"),
         &SourceDestinationDropSection::backupDestinationZoneText, SetupSectionForm::compact},
        {DropRole::source, card("CARD_T", 1, 10), &SourceDestinationDropSection::sourceZoneText,
         SetupSectionForm::compact},
        {DropRole::destination, fixture.disk.makeFolder("SSD_TWO"),
         &SourceDestinationDropSection::destinationZoneText, SetupSectionForm::compact},
    };
    for (const ZoneCase& row : cases) {
        SCOPED_TRACE(row.folder.filename().string());
        view->refresh();
        // Checked before the folder is set, so a reordered case stops here and does not test the
        // wrong form unnoticed.
        ASSERT_EQ(view->layoutForm().setupForm, row.form);
        model->setFolder(row.role, row.folder);
        view->refresh();
        // No events are processed between setFolder and this read, so the check is still pending.
        // The text has the folder's last name, for example CARD_S, whereas the finished zone shows
        // the full path.
        EXPECT_EQ(
            (view->dropSection()->*row.zoneText)(),
            QStringLiteral("Checking %1\u2026").arg(QString::fromStdString(row.folder.filename().string())));
        // The check is tracked by role, so the wait ends for this zone's drive and not for some
        // other one.
        ASSERT_TRUE(processEventsUntil([&] { return !model->checkingDrop(row.role); }));
        ASSERT_FALSE(model->isShowingAlert()) << model->alertMessage();
        view->refresh();
        EXPECT_EQ((view->dropSection()->*row.zoneText)(), QString::fromStdString(row.folder.string()));
    }
}

TEST_F(ContentViewWiring, DropsWithoutALocalFileAreRefusedAndChangeNothing) {
    const auto source = card("CARD_B", 1, 10);
    // Three ways to have no local file: a web address, a file address that names another host, and
    // a drag with no addresses at all.
    const QList<QUrl> refused[] = {
        {QUrl("https://example.com/CARD_B")},
        {QUrl("file://fileserver/share/CARD_B")},
        {},
    };
    for (const QList<QUrl>& urls : refused) {
        const DropOutcome outcome = dragAndDrop(view->dropSection()->sourceZone(), urls);
        EXPECT_FALSE(outcome.entered);
        EXPECT_FALSE(outcome.dropped);
        EXPECT_FALSE(view->dropTargets().isSourceDropTargeted);
    }
    // Lets work that a refused drop might have queued run first, so that the empty source below is
    // a real result and not just an early look.
    drainEvents();
    EXPECT_FALSE(model->selectedSourceURL());
    // Two items: only the first local file is used.
    const auto other = card("CARD_C", 1, 10);
    // The web address in front does not spoil the drag: it is skipped, CARD_B is the first local
    // file and becomes the source, and CARD_C is left unused.
    EXPECT_TRUE(dragAndDrop(view->dropSection()->sourceZone(),
                            {QUrl("https://example.com/x"), fileUrl(source), fileUrl(other)})
                    .dropped);
    ASSERT_TRUE(processEventsUntil([&] { return model->selectedSourceURL() == source; }));
}

TEST_F(ContentViewWiring, SubmittingTheNamingFieldAddsThroughTheModelAndItsAlert) {
    const auto source = card("CARD_D", 1, 10);
    // The folders go in through the model here, because this test is about the naming field and
    // not about the zones.
    testsupport::dropFolder(*model, DropRole::source, source);
    testsupport::dropFolder(*model, DropRole::destination, fixture.disk.makeFolder("SSD"));
    model->setNamingMode(FolderNamingMode::cameraRoll);
    view->refresh();
    EXPECT_EQ(view->sourceSection()->calloutForm(), ReadyToAddCalloutForm::notReady);
    // While the label is blank, the preview ends with a marker in its place.
    EXPECT_TRUE(view->sourceSection()->previewLineText().endsWith(QStringLiteral("_<CARD_LABEL>")));
    QLineEdit* label = view->sourceSection()->cardLabelField();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Return in the label field asks for the job although the callout says that the setup is not
    // ready. The model refuses with an alert that names the missing label, and the job list stays
    // empty.
    QCoreApplication::sendEvent(label, &enter);
    EXPECT_TRUE(processEventsUntil([&] { return model->isShowingAlert(); }));
    EXPECT_EQ(model->alertMessage(),
              "Enter a card label to generate the camera-roll folder name (example: CAM1).");
    EXPECT_TRUE(model->jobs().empty());
}

TEST_F(ContentViewWiring, TheNotReadyCalloutAsksForTheSetupWhateverTheModelsReason) {
    const auto source = card("CARD_R", 1, 10);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString refusal;
    };
    // The cases run on one model and inherit its state. The second moves the destination out of
    // the source, so that the name \"..\" is what gets refused, and the third clears that name
    // before it switches to camera-roll naming with no label.
    const Case cases[] = {
        {"a destination inside the source",
         [&] {
             testsupport::dropFolder(*model, DropRole::destination, fixture.disk.makeFolder("CARD_R/out"));
         },
         QStringLiteral("A destination cannot be inside the source. Choose a destination outside the source "
                        "folder.")},
        {"a name that names no folder",
         [&] {
             testsupport::dropFolder(*model, DropRole::destination, fixture.disk.makeFolder("SSD_R"));
             model->setFolderNameInput("..");
         },
         QStringLiteral("The folder name cannot be \".\" or \"..\". Enter another folder name.")},
        {"a blank card label",
         [&] {
             model->setFolderNameInput("");
             model->setNamingMode(FolderNamingMode::cameraRoll);
         },
         QStringLiteral("Enter a card label to generate the camera-roll folder name (example: CAM1).")},
    };
    testsupport::dropFolder(*model, DropRole::source, source);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        view->refresh();
        // Pins the reason for the refusal. The callout reads the same in all three cases, so
        // without this line a case refused for the wrong reason would still pass.
        ASSERT_EQ(model->setupVerdict().refusal, c.refusal.toStdString());
        EXPECT_EQ(view->sourceSection()->calloutForm(), ReadyToAddCalloutForm::notReady);
        EXPECT_EQ(view->sourceSection()->calloutText(),
                  QStringLiteral("Select source, destination, and naming to add a batch job"));
    }
}

// The window shows the setup as judged when it last changed: redrawing it, as every progress report
// does, reads nothing from the disk.
TEST(ContentViewSetupVerdict, RedrawsReadTheJudgedSetupNotTheDisk) {
    ModelOnTempFolders fixture;
    // Declared before the model, and so destroyed after it: the executor below keeps a reference
    // to this queue for as long as the model may use it.
    std::deque<Task> held;
    auto environment = fixture.environment();
    // Tasks for the setup gate are parked here and do not run until runHeld is called, which lets
    // the test count how often the setup is judged.
    environment.setupGateExecutor = [&](Task task) {
        held.push_back(std::move(task));
    };
    auto model = std::make_unique<AppModel>(std::move(environment));
    auto view = std::make_unique<ContentView>(*model);
    const auto runHeld = [&] {
        std::size_t ran = 0;
        // Runs until the queue is empty. A task is taken out before it is called, so anything it
        // queues in turn lands behind it and is run and counted too.
        for (; !held.empty(); ++ran) {
            Task task = std::move(held.front());
            held.pop_front();
            task();
        }
        return ran;
    };
    const auto source = fixture.disk.makeFolder("CARD");
    fixture.disk.makeFile("CARD/A.MOV", 10);
    const auto primary = fixture.disk.makeFolder("SSD");
    testsupport::dropFolder(*model, DropRole::source, source);
    testsupport::dropFolder(*model, DropRole::destination, primary);
    model->setFolderNameInput("Day1");
    // Empties the queue, so that the counts below start from nothing.
    runHeld();
    view->refresh();
    ASSERT_EQ(view->sourceSection()->calloutForm(), ReadyToAddCalloutForm::ready);

    // The drive goes away behind the window's back; writes that leave the setup alone judge nothing.
    std::filesystem::rename(primary, fixture.disk.path() / "SSD-gone");
    // The setting flips on each round, on for even and off for odd ones, so the model is written
    // to twenty times without a change to the setup.
    for (int report = 0; report < 20; ++report) {
        model->setTextReportsEnabled(report % 2 == 0);
        view->refresh();
    }
    // No task was queued, and the callout still says ready although the destination folder is
    // gone. Both together show that the redraws used the stored verdict.
    EXPECT_EQ(runHeld(), 0u);
    EXPECT_EQ(view->sourceSection()->calloutForm(), ReadyToAddCalloutForm::ready);

    // A change of the setup is judged once, and the window then shows it refused.
    model->setFolderNameInput("Day2");
    // Day2 is as good a name as Day1, so the refusal that follows comes from the renamed
    // destination, which this one judgement discovers.
    EXPECT_EQ(runHeld(), 1u);
    view->refresh();
    EXPECT_EQ(
        model->setupVerdict().refusal,
        "Copy tasks require a destination folder. File destinations can be used with Inspect Copy only.");
    EXPECT_EQ(view->sourceSection()->calloutForm(), ReadyToAddCalloutForm::notReady);
    // The view was built on the model, so it is taken down first.
    view.reset();
}

TEST_F(ContentViewWiring, AddToBatchShowsARowAndStartBatchCopyEndsItVerified) {
    const auto source = card("CARD_E", 3, 64 * 1024);
    const auto primary = fixture.disk.makeFolder("SSD");
    BatchJob* job = addJobThroughTheWindow(source, primary, "CAM1");
    ASSERT_NE(job, nullptr) << model->alertMessage();
    BatchJobRowView* row = onlyRow();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->folderNameText(), QStringLiteral("CAM1"));
    EXPECT_EQ(row->badgeWord(), QStringLiteral("Queued"));
    EXPECT_EQ(row->percentText(), QStringLiteral("0%"));
    EXPECT_EQ(row->destinationSummary(), QStringLiteral("To: SSD"));
    // The setup still describes the job that was just added, so the callout reports it as queued
    // and does not offer it again.
    EXPECT_EQ(view->sourceSection()->calloutForm(), ReadyToAddCalloutForm::alreadyQueued);
    EXPECT_EQ(view->queueSection()->queuedCounterText(), QStringLiteral("Queued: 1"));
    EXPECT_FALSE(view->queueSection()->showsEmptyState());

    QPushButton* start = view->queueSection()->startBatchButton();
    ASSERT_TRUE(start->isEnabled());
    start->click();
    // Waits for the batch to end as well as the job, because the state of the queue's buttons
    // checked below depends on the whole run being over.
    ASSERT_TRUE(processEventsUntil([&] {
        return job->status() == BatchJobStatus::done && !model->isBatchRunning();
    })) << job->detailText();
    row = onlyRow();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->badgeWord(), QStringLiteral("Verified"));
    EXPECT_EQ(row->percentText(), QStringLiteral("100%"));
    EXPECT_TRUE(row->statusLineText().contains(QStringLiteral("3 files")));
    EXPECT_DOUBLE_EQ(row->progressBar()->shownFraction(), 1.0);
    // The copy lies under the job's folder name with the layout of the source below it; the card's
    // own name, CARD_E, is not part of the path. C2 is the last of the three clips.
    EXPECT_TRUE(std::filesystem::exists(primary / "CAM1" / "DCIM" / "C2.MOV"));
    EXPECT_TRUE(view->queueSection()->clearSuccessfulButton()->isEnabled());
    EXPECT_FALSE(view->queueSection()->startBatchButton()->isEnabled());
}

TEST_F(ContentViewWiring, StopDuringARunEndsTheRowStopped) {
    // Sixteen clips of 1,000,000 bytes make 16 MB to copy, which gives the stop something to
    // interrupt. A run that finished first would leave the job done, and the wait for the
    // cancelled state would fail.
    const auto source = card("CARD_F", 16, 1'000'000);
    BatchJob* job = addJobThroughTheWindow(source, fixture.disk.makeFolder("SSD"), "CAM2");
    ASSERT_NE(job, nullptr) << model->alertMessage();
    view->queueSection()->startBatchButton()->click();
    view->refresh();
    QPushButton* stop = view->queueSection()->stopButton();
    // isVisibleTo asks whether the button would show if the window did, so the answer does not
    // depend on the window itself being on screen.
    ASSERT_TRUE(stop->isVisibleTo(view.get()));
    EXPECT_TRUE(view->queueSection()->timeLeftText().startsWith(QStringLiteral("All tasks left: ")));
    EXPECT_TRUE(view->queueSection()->pauseButton()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->queueSection()->startBatchButton()->isEnabled());
    stop->click();
    // Stopping is not finished when the click returns; the job has to reach its cancelled state
    // and the batch has to end before the row is read.
    ASSERT_TRUE(processEventsUntil([&] {
        return job->status() == BatchJobStatus::cancelled && !model->isBatchRunning();
    })) << job->detailText();
    BatchJobRowView* row = onlyRow();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->badgeWord(), QStringLiteral("Stopped"));
    EXPECT_TRUE(row->visibleHeaderItems().retryButton);
    EXPECT_TRUE(row->visibleHeaderItems().removeButton);
    EXPECT_FALSE(view->queueSection()->stopButton()->isVisibleTo(view.get()));
}

TEST_F(ContentViewWiring, RowButtonsRemoveAndRetryThroughTheModel) {
    const auto source = card("CARD_G", 16, 1'000'000);
    BatchJob* job = addJobThroughTheWindow(source, fixture.disk.makeFolder("SSD"), "CAM3");
    ASSERT_NE(job, nullptr);
    view->queueSection()->startBatchButton()->click();
    view->refresh();
    BatchJobRowView* row = onlyRow();
    ASSERT_NE(row, nullptr);
    // A working job cannot be removed from its row.
    EXPECT_FALSE(row->visibleHeaderItems().removeButton);
    // The run is stopped through the model, since the stop button has a test of its own; what
    // counts here is a cancelled job whose row offers retry and remove.
    model->stopBatch();
    ASSERT_TRUE(processEventsUntil(
        [&] { return job->status() == BatchJobStatus::cancelled && !model->isBatchRunning(); }));
    row = onlyRow();
    row->retryButton()->click();
    // Read without a wait: retry puts the job back in the queue before the click returns. Removal,
    // further down, is waited for.
    EXPECT_EQ(job->status(), BatchJobStatus::queued);
    row = onlyRow();
    EXPECT_EQ(row->badgeWord(), QStringLiteral("Queued"));
    row->removeButton()->click();
    ASSERT_TRUE(processEventsUntil([&] { return model->jobs().empty(); }));
    view->refresh();
    EXPECT_TRUE(view->queueSection()->rows().empty());
}

TEST_F(ContentViewWiring, ListEditsReachTheModel) {
    // The three calls to makeFolder name the same SSD folder, which is fine because an existing
    // folder is simply returned. The jobs differ in card and in folder name.
    BatchJob* first = addJobThroughTheWindow(card("CARD_H", 1, 10), fixture.disk.makeFolder("SSD"), "FIRST");
    BatchJob* second =
        addJobThroughTheWindow(card("CARD_I", 1, 10), fixture.disk.makeFolder("SSD"), "SECOND");
    BatchJob* third = addJobThroughTheWindow(card("CARD_J", 1, 10), fixture.disk.makeFolder("SSD"), "THIRD");
    ASSERT_TRUE(first != nullptr && second != nullptr && third != nullptr) << model->alertMessage();
    // At 1180 pixels the header needs two rows, and at 1400, at the end of the test, one; the
    // switch lies somewhere between these widths.
    view->resize(1180, 1400);
    view->refresh();
    drainEvents();
    EXPECT_TRUE(view->queueSection()->headerUsesTwoRows());

    // Dragging the first row below the last moves it to the end.
    QWidget* area = view->queueSection()->rowsArea();
    QMimeData data;
    // A row drag carries the id of its job as text under the rows' own MIME type, and the list
    // finds the job to move from that.
    data.setData(BatchJobRowView::rowMimeType(), QByteArray::fromStdString(first->id().toString()));
    // Two pixels above the bottom edge of the area, which puts the drop past the last row.
    const QPoint below(area->width() / 2, area->height() - 2);
    QDragEnterEvent enter(below, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(below), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &drop);
    ASSERT_TRUE(processEventsUntil([&] { return model->jobs().back() == first; }, std::chrono::seconds(30)));
    // Comparing the whole list also shows that the two other jobs kept their order: FIRST, SECOND,
    // THIRD has become SECOND, THIRD, FIRST.
    EXPECT_EQ(model->jobs(), (std::vector<BatchJob*>{second, third, first}));
    view->refresh();
    EXPECT_EQ(view->queueSection()->rows().front()->job(), second);

    // A file drag is not a row drag.
    QMimeData files;
    files.setUrls({fileUrl(fixture.disk.path())});
    // Uses the same area and the same point as the accepted row drag, so the refusal has to come
    // from what the drag carries.
    QDragEnterEvent fileEnter(below, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &fileEnter);
    EXPECT_FALSE(fileEnter.isAccepted());

    // The Delete key on a row deletes that row.
    BatchJobRowView* row = view->queueSection()->rows().front();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    // The front row belongs to SECOND after the move, so that job goes and THIRD and FIRST remain.
    // The key is sent to the row directly, so the row does not need the focus.
    QCoreApplication::sendEvent(row, &press);
    ASSERT_TRUE(processEventsUntil([&] { return model->jobs().size() == 2; }, std::chrono::seconds(30)));
    view->refresh();
    EXPECT_EQ(view->queueSection()->rows().size(), 2u);
    EXPECT_EQ(view->queueSection()->queuedCounterText(), QStringLiteral("Queued: 2"));

    // A wide window takes the header in one row.
    view->resize(1400, 1400);
    view->refresh();
    drainEvents();
    EXPECT_FALSE(view->queueSection()->headerUsesTwoRows());
}

// A picture of one colour, encoded as the model stores thumbnails.
QByteArray encodedPicture(const QColor& fill) {
    QImage image(160, 90, QImage::Format_RGB32);
    image.fill(fill);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // PNG keeps colours exactly, which lets the test compare a shown pixel with `fill` without a
    // tolerance.
    image.save(&buffer, "PNG");
    return bytes;
}

TEST_F(ContentViewWiring, AJobRowShowsEachThumbnailThatArrivesAfterItWasBuilt) {
    BatchJob* job = addJobThroughTheWindow(card("CARD_K", 1, 10), fixture.disk.makeFolder("SSD"), "THUMB");
    ASSERT_NE(job, nullptr) << model->alertMessage();
    // Drops any thumbnail the job got when it was added, so that the row starts from the
    // placeholder and its image can be kept for comparison.
    job->setSourceThumbnail(std::nullopt);
    // The same row is used until the end and is not refreshed by the test again, so later pictures
    // have to reach it through the job's own changes while events are processed.
    BatchJobRowView* row = onlyRow();
    ASSERT_NE(row, nullptr);
    const QImage placeholder = row->thumbnailShown().toImage();
    ASSERT_FALSE(placeholder.isNull());

    // The background preview replaces the placeholder, then a newer preview replaces the first.
    for (const QColor fill : {QColor(220, 20, 20), QColor(20, 40, 220)}) {
        // Red has to replace the placeholder and blue has to replace red; a row that took just the
        // first picture would fail in the second round.
        job->setSourceThumbnail(encodedPicture(fill));
        ASSERT_TRUE(processEventsUntil(
            [&] {
                const QImage shown = row->thumbnailShown().toImage();
                // The pixel in the middle is compared because it lies furthest from the edges,
                // where scaling or a drawn border could alter the colour.
                return !shown.isNull() && shown.pixelColor(shown.width() / 2, shown.height() / 2) == fill;
            },
            std::chrono::seconds(30)))
            << "the row still shows an older picture instead of " << fill.name().toStdString();
    }
    // Losing the picture brings the placeholder back.
    job->setSourceThumbnail(std::nullopt);
    // The whole image is compared this time, since the placeholder has no single colour to look
    // for.
    ASSERT_TRUE(processEventsUntil([&] { return row->thumbnailShown().toImage() == placeholder; },
                                   std::chrono::seconds(30)));
}

} // namespace
} // namespace brimvale
