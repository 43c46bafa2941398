/*
 * Sends synthetic key events to a window built over temporary folders, then checks which control
 * has focus and that a repeated Space does no harm to the jobs or the batch. The fixture builds a
 * model and a view for each test; a test sets up jobs, tabs to a control, presses a key and reads
 * back both the focus and the model's state. A gate shared with the model's report poster decides
 * when a running batch may get past its first report. Views follow the model through the event
 * loop, so events are drained after a direct change to a job and before its widgets are examined.
 * Some tests also read accessible names, and the last compares rendered pixels.
 */
#include "UiTestSupport.h"
#include "support/AddToBatch.h"
#include "support/DropFolder.h"
#include "ui/inspect/CopyInspectorView.h"
#include "ui/look/CapsuleButton.h"
#include "ui/look/FocusRing.h"
#include "ui/look/RoundIconButton.h"
#include "ui/queue/BatchJobRowView.h"
#include "ui/queue/JobActionControls.h"
#include "ui/queue/JobExpandedDetails.h"
#include "ui/queue/QueueSection.h"
#include "ui/queue/SourceJobThumbnail.h"
#include "ui/queue/WarningsDrawer.h"
#include "ui/setup/PreflightHeaderButton.h"
#include "ui/setup/SourceDestinationDropSection.h"
#include "ui/setup/SourcePicker.h"
#include "ui/setup/SourceSection.h"
#include "ui/setup/SourceStatusCard.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

namespace brimvale {
namespace {

using namespace brimvale::testing;

// A batch's copy held at its first report until the test lets it go, so the batch runs while the
// test types.
class CopyGate {
public:
    // The predicate lets a wait that starts after open() return at once and ignores spurious
    // wakeups. After 60 seconds the caller goes on even with the gate shut, so a forgotten open()
    // delays a thread but cannot hang it for good.
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60), [this] { return open_; });
    }
    // One call is enough for the life of the gate: current waiters wake, and later ones find the
    // flag already set.
    void open() {
        {
            // The flag changes under the mutex so that a waiter which has just read false cannot
            // fall asleep after the notification and miss it.
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        // Notifying after the lock is released lets woken threads take the mutex straight away.
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Goes from false to true and never back, so holding another batch takes a new gate.
    bool open_ = false;
};

// Driven by the keyboard alone: a control that goes away under the focus hands it on to its own
// place, never to a destructive neighbour.
class FocusKeeping : public ::testing::Test {
protected:
    // Declared before the model and the view, so it is destroyed after them and the temporary
    // folders outlast both.
    ModelOnTempFolders fixture;
    // Shared because the report poster keeps its own reference, which may outlive this member's
    // current value.
    std::shared_ptr<CopyGate> gate = std::make_shared<CopyGate>();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ContentView> view;

    // Gives every test a default window; a test that needs another environment calls openWindow
    // again from its body.
    void SetUp() override { openWindow(); }

    // A new window on a new model, its copies held at a gate of their own.
    void openWindow(const std::function<void(AppModel::Environment&)>& adjust = {}) {
        // A second call within one test first shuts the earlier window down, which also makes job
        // and widget pointers taken from it invalid.
        if (model != nullptr) {
            TearDown();
        }
        // Comes after TearDown, which has to open the old gate. An opened gate stays open and
        // could not hold the next batch.
        gate = std::make_shared<CopyGate>();
        AppModel::Environment environment = fixture.environment();
        // Blocks the thread that posts a report until the gate opens, then queues the report to
        // the application object's thread, where the event loop runs it. The gate is captured by
        // value, so a poster from an earlier window stays tied to its own gate.
        environment.runReportPoster = [gate = gate](Task report, bool) {
            gate->wait();
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(report), Qt::QueuedConnection);
        };
        // Runs after the poster is set and before the model exists, so a test can replace any part
        // of the environment, and files written here are in place when the model is built.
        if (adjust) {
            adjust(environment);
        }
        model = std::make_unique<AppModel>(std::move(environment));
        view = std::make_unique<ContentView>(*model);
        showActive(*view, QSize(1180, 900));
    }
    // The order matters. The gate opens first because a copy thread waiting at it could not react
    // to the stop; events are then processed until the batch has ended; the view goes before the
    // model it was built on. Both pointers end up null, and a model must exist on entry, which
    // openWindow checks before calling.
    void TearDown() override {
        gate->open();
        if (model->isBatchRunning()) {
            model->stopBatch();
            processEventsUntil([&] { return !model->isBatchRunning(); });
        }
        view.reset();
        model.reset();
    }

    // Queues a job the way a user would: drop a source, drop a destination, name the folder, add.
    // For "CAM1" it makes C0.MOV to C2.MOV under CARD_CAM1/DCIM and names the folder CAM1. Use a
    // different name for each job, since the card folder is derived from it. Returns null if the
    // queue is still empty, and callers then print the model's alert message.
    BatchJob* addJob(const std::string& name) {
        const std::string cardName = "CARD_" + name;
        for (int index = 0; index < 3; ++index) {
            fixture.disk.makeFile(cardName + "/DCIM/C" + std::to_string(index) + ".MOV", 256 * 1024);
        }
        testsupport::dropFolder(*model, DropRole::source, fixture.disk.path() / cardName);
        testsupport::dropFolder(*model, DropRole::destination, fixture.disk.makeFolder("SSD"));
        model->setFolderNameInput(name);
        testsupport::addToBatch(*model);
        // Lets a caller use rowOf straight after this returns, without draining events in between.
        view->refresh();
        return model->jobs().empty() ? nullptr : model->jobs().back();
    }

    // Matches rows by the job's address and returns null when no row shows it.
    BatchJobRowView* rowOf(const BatchJob* job) {
        for (BatchJobRowView* row : view->queueSection()->rows()) {
            if (row->job() == job) {
                return row;
            }
        }
        return nullptr;
    }

    // Null when no widget of the application has focus, so failure messages check it before
    // reading a name.
    static QWidget* focused() { return QApplication::focusWidget(); }

    // Sends a press and a release, because a Qt button is clicked by the release of Space, not by
    // its press. The target is chosen once, so the release reaches the same widget even if the
    // press moved the focus. With nothing focused, the view gets the key.
    void pressKey(int key) {
        QWidget* target = focused() != nullptr ? focused() : view.get();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier,
                        key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier,
                          key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QCoreApplication::sendEvent(target, &release);
        // The views apply the model's change on the next turns of the event loop.
        drainEvents();
    }

    // Tabs from the top of the window until `target` has focus.
    void tabTo(QWidget* target) {
        // Starting from the view makes the walk independent of where focus was before. The limit
        // of 60 presses turns a control outside the tab order into a failure instead of an endless
        // loop.
        view->setFocus();
        for (int press = 0; press < 60 && focused() != target; ++press) {
            pressKey(Qt::Key_Tab);
        }
        ASSERT_EQ(focused(), target) << "Tab never reaches " << target->accessibleName().toStdString()
                                     << target->objectName().toStdString();
    }
};

// The gate stays shut through both key presses, so the batch cannot finish by itself between Pause
// and Resume. Each press goes to whatever has focus, and a wrong handover therefore shows up as a
// stopped batch or a cancelled job.
TEST_F(FocusKeeping, SpaceOnPauseThenSpaceAgainResumesTheBatchInsteadOfStoppingIt) {
    BatchJob* job = addJob("CAM1");
    ASSERT_NE(job, nullptr) << model->alertMessage();
    QueueSection* queue = view->queueSection();
    tabTo(queue->startBatchButton());
    pressKey(Qt::Key_Space);
    ASSERT_TRUE(model->isBatchRunning());
    ASSERT_TRUE(processEventsUntil([&] { return queue->pauseButton()->isVisible(); }));

    tabTo(queue->pauseButton());
    pressKey(Qt::Key_Space);
    ASSERT_TRUE(model->isBatchPaused());
    ASSERT_TRUE(queue->resumeButton()->isVisible());
    EXPECT_EQ(focused(), queue->resumeButton())
        << "Pause hands focus to "
        << (focused() ? focused()->accessibleName().toStdString() + " " + focused()->metaObject()->className()
                      : "nothing");
    // Sent without tabbing again: this is the second Space of a user who has not moved.
    pressKey(Qt::Key_Space);
    EXPECT_TRUE(model->isBatchRunning()) << "the second Space stopped the batch";
    EXPECT_FALSE(model->isBatchPaused());
    EXPECT_NE(job->status(), BatchJobStatus::cancelled);
    EXPECT_EQ(focused(), queue->pauseButton());

    // The copy may go on only now; ending as done shows that the pause and resume left the job
    // able to complete.
    gate->open();
    ASSERT_TRUE(processEventsUntil([&] { return !model->isBatchRunning(); }, std::chrono::seconds(60)));
    EXPECT_EQ(job->status(), BatchJobStatus::done) << job->detailText();
}

// Each case lists one finished and one queued job, so a stray Space would have something to
// destroy: Clear Successful would leave one job instead of two, and Stop would cancel the running
// one.
TEST_F(FocusKeeping, WhenTheBatchChangesUnderTheFocusTheNextSpaceRemovesAndStopsNothing) {
    struct Case {
        const char* what;
        // The control that has focus when the batch changes; null: Start Batch Copy is pressed.
        QPushButton* (QueueSection::*control)() const;
    };
    const Case cases[] = {{"the batch ends with focus on Pause", &QueueSection::pauseButton},
                          {"the batch ends with focus on Stop", &QueueSection::stopButton},
                          {"Start Batch Copy is pressed with a finished job listed", nullptr}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new window for each case drops the previous case's jobs and its opened gate.
        openWindow();
        // The temporary folders survive openWindow, so each round needs its own names: the first
        // uses DONE1 and NEXT1, the second DONE2 and NEXT2.
        const std::string suffix = std::to_string(++round);
        BatchJob* finished = addJob("DONE" + suffix);
        ASSERT_NE(finished, nullptr) << model->alertMessage();
        // Set by hand so that a finished job is listed without running a copy.
        finished->setStatus(BatchJobStatus::done);
        BatchJob* next = addJob("NEXT" + suffix);
        ASSERT_NE(next, nullptr) << model->alertMessage();
        drainEvents();
        QueueSection* queue = view->queueSection();
        // A precondition: if Clear Successful were disabled, focus could not land on it and the
        // check below would prove nothing.
        ASSERT_TRUE(queue->clearSuccessfulButton()->isEnabled());
        tabTo(queue->startBatchButton());
        pressKey(Qt::Key_Space);
        ASSERT_TRUE(model->isBatchRunning());
        // With a null control this block is skipped: the gate stays shut, the batch is still
        // running, and focus is examined right after Start Batch Copy was pressed.
        if (c.control != nullptr) {
            ASSERT_TRUE(processEventsUntil([&] { return (queue->*c.control)()->isVisible(); }));
            tabTo((queue->*c.control)());
            // Opened only once focus is on the control, so that the batch ends underneath it.
            gate->open();
            ASSERT_TRUE(
                processEventsUntil([&] { return !model->isBatchRunning(); }, std::chrono::seconds(60)));
            drainEvents();
            ASSERT_EQ(next->status(), BatchJobStatus::done) << next->detailText();
        }
        QWidget* now = focused();
        ASSERT_NE(now, nullptr);
        EXPECT_NE(now, queue->clearSuccessfulButton());
        EXPECT_NE(now, queue->stopButton());
        // Any place in the queue section will do, apart from the two controls ruled out above.
        EXPECT_TRUE(queue->isAncestorOf(now)) << "focus went to " << now->accessibleName().toStdString()
                                              << " " << now->metaObject()->className();
        // Read before the key press because the expected value depends on the case: false for the
        // first two, where the batch has ended, and true for the third.
        const bool wasRunning = model->isBatchRunning();
        pressKey(Qt::Key_Space);
        EXPECT_EQ(model->jobs().size(), 2u) << "the Space removed a job";
        EXPECT_NE(next->status(), BatchJobStatus::cancelled) << "the Space stopped the batch";
        EXPECT_EQ(model->isBatchRunning(), wasRunning);
    }
}

// Retry exists both in the row's header and in its expanded details, and either one goes away once
// the job is queued again. Both must hand focus to the row and not to the Remove button.
TEST_F(FocusKeeping, SpaceOnRetryThenSpaceAgainKeepsTheJob) {
    struct Case {
        const char* place;
        bool expanded;
    };
    for (const Case& place : {Case{"the row's header", false}, Case{"the row's details", true}}) {
        SCOPED_TRACE(place.place);
        BatchJob* job = addJob(place.expanded ? "CAM_DETAILS" : "CAM_HEADER");
        ASSERT_NE(job, nullptr) << model->alertMessage();
        job->setStatus(BatchJobStatus::failed);
        drainEvents();
        BatchJobRowView* row = rowOf(job);
        ASSERT_NE(row, nullptr);
        row->setExpanded(place.expanded);
        // The cast gives both arms of the conditional one common pointer type.
        QWidget* retry = place.expanded
                             ? static_cast<QWidget*>(row->details()->actionControls()->retryButton())
                             : row->retryButton();
        ASSERT_TRUE(retry->isVisible());
        tabTo(retry);
        pressKey(Qt::Key_Space);
        EXPECT_EQ(job->status(), BatchJobStatus::queued);
        EXPECT_EQ(focused(), row) << "Retry hands focus to "
                                  << (focused() ? focused()->accessibleName().toStdString() : "nothing");
        EXPECT_NE(focused(), row->removeButton());
        // Compared with a count taken just before, not a fixed number, because the window is kept
        // between passes: one job in the first, two in the second.
        const std::size_t jobs = model->jobs().size();
        pressKey(Qt::Key_Space);
        EXPECT_EQ(model->jobs().size(), jobs) << "the second Space removed the job";
        // Compares addresses without reading the job, so the check also works if the job has been
        // removed.
        EXPECT_NE(std::find(model->jobs().begin(), model->jobs().end(), job), model->jobs().end());
    }
}

// Three handovers in one window. Each part starts from the queue that the previous one left, so
// their order matters.
TEST_F(FocusKeeping, AControlThatLeavesHandsFocusToTheNearestSensibleOne) {
    // Run Another Pass: the job's changes box goes, focus stays on its row.
    BatchJob* changed = addJob("CAM_CHANGED");
    ASSERT_NE(changed, nullptr) << model->alertMessage();
    changed->setStatus(BatchJobStatus::done);
    // A finished job with recorded source changes is what makes Run Another Pass appear in the
    // expanded details.
    changed->setSourceChanges({{"DCIM/C0.MOV", SourceFileChange::Kind::modified}});
    drainEvents();
    BatchJobRowView* row = rowOf(changed);
    ASSERT_NE(row, nullptr);
    row->setExpanded(true);
    QPushButton* another = row->details()->runAnotherPassButton();
    ASSERT_TRUE(another->isVisible());
    tabTo(another);
    pressKey(Qt::Key_Space);
    EXPECT_EQ(changed->status(), BatchJobStatus::queued);
    EXPECT_EQ(focused(), row);

    // Clear Successful with a queued job left: Start Batch Copy is the next thing to do.
    BatchJob* done = addJob("CAM_DONE");
    ASSERT_NE(done, nullptr) << model->alertMessage();
    done->setStatus(BatchJobStatus::done);
    drainEvents();
    QueueSection* queue = view->queueSection();
    tabTo(queue->clearSuccessfulButton());
    pressKey(Qt::Key_Space);
    // Only CAM_DONE was finished; CAM_CHANGED went back to queued above and stays.
    ASSERT_EQ(model->jobs().size(), 1u);
    EXPECT_EQ(focused(), queue->startBatchButton());

    // Clear Successful that empties the queue: the next job's setup, not the source zone at the top.
    model->removeJobs({0});
    // CAM_CHANGED, the one job left, has just been removed by its position, so CAM_LAST is alone
    // and clearing it empties the queue.
    BatchJob* last = addJob("CAM_LAST");
    ASSERT_NE(last, nullptr) << model->alertMessage();
    last->setStatus(BatchJobStatus::done);
    drainEvents();
    tabTo(queue->clearSuccessfulButton());
    pressKey(Qt::Key_Space);
    ASSERT_TRUE(model->jobs().empty());
    ASSERT_NE(focused(), nullptr);
    EXPECT_TRUE(view->sourceSection()->isAncestorOf(focused()))
        << "focus went to " << focused()->accessibleName().toStdString() << " "
        << focused()->metaObject()->className();
}

TEST_F(FocusKeeping, AFocusedJobRowIsAnnouncedByItsTitleAndStatus) {
    BatchJob* job = addJob("CAM_SPOKEN");
    ASSERT_NE(job, nullptr) << model->alertMessage();
    BatchJobRowView* row = rowOf(job);
    ASSERT_NE(row, nullptr);
    row->setFocus(Qt::OtherFocusReason);
    drainEvents();
    ASSERT_EQ(focused(), row);
    // Fetched once and read again after the status changes, so the test also shows that the spoken
    // name follows the job.
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(row);
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->text(QAccessible::Name), QStringLiteral("CAM_SPOKEN, Queued"));
    job->setStatus(BatchJobStatus::failed);
    drainEvents();
    // The expected word comes from the row's badge, which ties speech to what is shown without
    // fixing the wording here. The next check rules out both of them having stayed at "Queued".
    EXPECT_EQ(spoken->text(QAccessible::Name), QStringLiteral("CAM_SPOKEN, ") + row->badgeWord());
    EXPECT_NE(row->badgeWord(), QStringLiteral("Queued"));
}

// Two jobs with source changes give two cards. The test walks them with Tab, then checks the
// drawer's place in the accessibility tree while it is open and again after Escape.
TEST_F(FocusKeeping, TheWarningsDrawerIsWalkedAndReadByKeyboard) {
    for (const char* name : {"CAM_W1", "CAM_W2"}) {
        BatchJob* job = addJob(name);
        ASSERT_NE(job, nullptr) << model->alertMessage();
        job->setSourceChanges({{"DCIM/C0.MOV", SourceFileChange::Kind::modified}});
    }
    drainEvents();
    QueueSection* queue = view->queueSection();
    ASSERT_TRUE(processEventsUntil([&] { return queue->warningsButton()->isVisible(); }));
    tabTo(queue->warningsButton());
    pressKey(Qt::Key_Space);
    WarningsDrawer* drawer = queue->warningsDrawer();
    ASSERT_TRUE(drawer->isVisible());
    // Begins with the colon because the job's title goes in front, as in "CAM_W1: Source changed
    // during copy: 1 item(s)."
    const QString sentence = QStringLiteral(": Source changed during copy: 1 item(s). Run another pass after "
                                            "closing apps writing to the source.");
    const QString expected[] = {QStringLiteral("CAM_W1") + sentence, QStringLiteral("CAM_W2") + sentence};
    for (int index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        // Opening the drawer must itself put focus on card 0; the Tab at the end of each pass then
        // has to reach the next card.
        ASSERT_EQ(focused(), drawer->card(index));
        QAccessibleInterface* card = QAccessible::queryAccessibleInterface(focused());
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->text(QAccessible::Name), expected[index]);
        pressKey(Qt::Key_Tab);
    }
    // A screen reader reviews the open drawer: it is one of the application's windows, the heading with
    // the count and the list in it.
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_NE(application, nullptr);
    QAccessibleInterface* shownDrawer = nullptr;
    for (int index = 0; index < application->childCount(); ++index) {
        if (QAccessibleInterface* window = application->child(index); window->object() == drawer) {
            shownDrawer = window;
            // Looking up a child by index and an index by child must agree, or a screen reader
            // could lose its place among the windows.
            EXPECT_EQ(application->indexOfChild(window), index);
        }
    }
    ASSERT_NE(shownDrawer, nullptr) << "the drawer is not among the application's windows";
    // The link must hold upwards as well: the drawer was found as a child of the application and
    // has to name it as its parent.
    EXPECT_EQ(shownDrawer->parent(), application);
    EXPECT_EQ(shownDrawer->text(QAccessible::Name), QStringLiteral("Warnings"));
    // Walks the drawer's whole subtree with an explicit stack, so the heading and the list are
    // found at whatever depth they lie.
    std::vector<QAccessibleInterface*> pending{shownDrawer};
    QString heading;
    // Starts at -1 so that a missing list can be told from one that is there but has no children,
    // which would give 0.
    int listed = -1;
    while (!pending.empty()) {
        QAccessibleInterface* node = pending.back();
        pending.pop_back();
        if (node->role() == QAccessible::Heading) {
            heading = node->text(QAccessible::Name);
        }
        if (node->text(QAccessible::Name) == QStringLiteral("Warnings list")) {
            listed = node->childCount();
        }
        for (int index = 0; index < node->childCount(); ++index) {
            pending.push_back(node->child(index));
        }
    }
    EXPECT_EQ(heading, QStringLiteral("2 warnings"));
    EXPECT_EQ(listed, 2);
    pressKey(Qt::Key_Escape);
    EXPECT_FALSE(drawer->isVisible());
    // A closed drawer has to leave the application's children, not merely turn invisible.
    for (int index = 0; index < application->childCount(); ++index) {
        EXPECT_NE(application->child(index)->object(), drawer) << "a closed drawer is still listed";
    }
}

// Choosing a card swaps the first-run layout for the setup layout and hides the very picker that
// has focus. The matching picker in the new layout must take over, and the reverse on the way
// back.
TEST_F(FocusKeeping, TheLayoutChangesKeepFocusInTheSourcePickerBothWays) {
    // A card mounted where the window looks for cards, a destination set and Date + Label naming.
    const auto card = fixture.disk.makeFolder("mounts/CAM_A");
    fixture.disk.makeFile("mounts/CAM_A/DCIM/C0.MOV", 1024);
    // Replaces the default window, because the mount table has to be written before the model is
    // built.
    openWindow([&](AppModel::Environment& environment) {
        // One entry in the form of Linux's mountinfo table, naming the card's folder as the mount
        // point. The temporary stream is destroyed at the end of the statement, so the file is
        // complete and closed before the model exists.
        std::ofstream(environment.mounts.mountInfoFile)
            << "40 30 8:17 / " << card.native() << " rw - exfat /dev/sdb1 rw\n";
    });
    testsupport::dropFolder(*model, DropRole::destination, fixture.disk.makeFolder("SSD_COMPACT"));
    model->setNamingMode(FolderNamingMode::cameraRoll);
    // The card shows once a worker has looked at its mount point.
    ASSERT_TRUE(processEventsUntil([&] { return model->availableSources().size() == 1; }));
    drainEvents();
    SourcePicker* firstRun = nullptr;
    // The drop section may hold more than one picker, so the visible one is taken; the end of the
    // test checks that it is the one the section calls its first-run picker.
    for (SourcePicker* picker : view->dropSection()->findChildren<SourcePicker*>()) {
        if (picker->isVisible()) {
            firstRun = picker;
        }
    }
    ASSERT_NE(firstRun, nullptr) << "no first-run picker shows";
    tabTo(firstRun);
    // On a closed picker, Down selects the next entry straight away, here the only card.
    pressKey(Qt::Key_Down);
    ASSERT_EQ(model->selectedSourceURL(), card);
    ASSERT_FALSE(firstRun->isVisible());
    ASSERT_NE(focused(), nullptr) << "focus was lost";
    EXPECT_EQ(focused(), view->sourceSection()->picker())
        << "focus went to " << focused()->accessibleName().toStdString() << " "
        << focused()->metaObject()->className();

    // Back: "Select mounted source" with no jobs brings back the first-run layout, and focus goes back
    // to its picker, not to the destination controls around it (the next Space would change one).
    ASSERT_TRUE(model->jobs().empty());
    pressKey(Qt::Key_Up);
    ASSERT_FALSE(model->selectedSourceURL().has_value());
    ASSERT_TRUE(firstRun->isVisible());
    ASSERT_NE(focused(), nullptr) << "focus was lost";
    EXPECT_EQ(focused(), firstRun) << "focus went to " << focused()->accessibleName().toStdString() << " "
                                   << focused()->metaObject()->className();
    EXPECT_EQ(firstRun, view->dropSection()->firstRunPicker());
}

TEST_F(FocusKeeping, AnAlertOpensOnItsNamedOkButton) {
    testsupport::dropFolder(*model, DropRole::source, fixture.disk.makeFolder("CARD_ALERT"));
    testsupport::dropFolder(*model, DropRole::destination, fixture.disk.makeFolder("SSD_ALERT"));
    model->setFolderNameInput(std::string(300, 'N'));
    testsupport::addToBatch(*model);
    // The box is null while no alert is open, so that is tested before its visibility.
    ASSERT_TRUE(
        processEventsUntil([&] { return view->alertBox() != nullptr && view->alertBox()->isVisible(); }));
    QAbstractButton* ok = view->alertBox()->button(QMessageBox::Ok);
    ASSERT_NE(ok, nullptr);
    // Polled, because focus may arrive only when the window system has activated the box.
    EXPECT_TRUE(processEventsUntil([&] { return focused() == ok; }))
        << "focus is on " << (focused() ? focused()->metaObject()->className() : "nothing");
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(ok);
    ASSERT_NE(spoken, nullptr);
    // Removes the ampersand that marks a mnemonic, since a platform's button text may carry one.
    EXPECT_EQ(spoken->text(QAccessible::Name).remove(QLatin1Char('&')), QStringLiteral("OK"));
    pressKey(Qt::Key_Return);
    EXPECT_TRUE(processEventsUntil([&] { return view->alertBox() == nullptr; }));
}

// A card mounted while the picker's list is open refreshes the list in place: the highlighted item
// stays highlighted, and Down, Return then choose the item after it.
TEST_F(FocusKeeping, AMountWhileThePickerIsOpenKeepsItsHighlight) {
    const auto mounts = fixture.disk.path() / "mounts";
    for (const char* name : {"CAM_B", "CAM_C", "CAM_D"}) {
        fixture.disk.makeFile(std::string("mounts/") + name + "/DCIM/C0.MOV", 1024);
    }
    // Known only from the environment, so the callback below fills it in; writeMounts captures it
    // by reference and can therefore be used again later.
    std::filesystem::path mountInfo;
    // Rewrites the whole table each time, numbering entries from 40. CAM_B is 40 in the first
    // table and 41 once CAM_A stands before it, so a card's number does not identify it from one
    // write to the next; its path does.
    const auto writeMounts = [&](std::initializer_list<const char*> names) {
        std::ofstream table(mountInfo);
        int id = 40;
        for (const char* name : names) {
            table << id << " 30 8:" << id << " / " << (mounts / name).native() << " rw - exfat /dev/sd" << id
                  << " rw\n";
            ++id;
        }
    };
    openWindow([&](AppModel::Environment& environment) {
        mountInfo = environment.mounts.mountInfoFile;
        writeMounts({"CAM_B", "CAM_C", "CAM_D"});
    });
    ASSERT_TRUE(processEventsUntil([&] { return model->availableSources().size() == 3; }));
    testsupport::dropFolder(*model, DropRole::destination, fixture.disk.makeFolder("SSD_PICKER"));
    // Chosen so that the list opens on a card with entries both before and after it.
    model->setSelectedSourceURL(mounts / "CAM_B");
    view->refresh();
    drainEvents();
    SourcePicker* picker = view->sourceSection()->picker();
    ASSERT_TRUE(picker->isVisible());
    tabTo(picker);
    pressKey(Qt::Key_Space);
    ASSERT_TRUE(processEventsUntil([&] { return picker->view()->isVisible(); }));
    // Reads the current index anew on each call, because a refresh can move the highlighted item
    // to another row.
    const auto highlighted = [&] {
        return picker->view()->currentIndex().data().toString();
    };
    ASSERT_EQ(highlighted(), "CAM_B");

    // CAM_A sorts before the highlighted item.
    fixture.disk.makeFile("mounts/CAM_A/DCIM/C0.MOV", 1024);
    writeMounts({"CAM_A", "CAM_B", "CAM_C", "CAM_D"});
    model->refreshMountedSources();
    // The mount points are looked at by a worker; the list grows once it answers.
    ASSERT_TRUE(processEventsUntil([&] {
        view->refresh();
        // Four cards and the "Select mounted source" entry make five.
        return picker->count() == 5;
    }));
    EXPECT_TRUE(picker->view()->isVisible()) << "the open list closed";
    // CAM_A's arrival pushes CAM_B one row down. Keeping the row number instead of the item would
    // leave the highlight on CAM_A.
    EXPECT_EQ(highlighted(), "CAM_B");
    EXPECT_EQ(model->selectedSourceURL(), mounts / "CAM_B");

    // While a popup is open, the keyboard belongs to it and not to the window's focus widget, so
    // these keys go to the popup directly and not through pressKey.
    QWidget* list = QApplication::activePopupWidget();
    ASSERT_NE(list, nullptr);
    QWidget* keys = list->focusWidget() != nullptr ? list->focusWidget() : picker->view();
    for (const int key : {int(Qt::Key_Down), int(Qt::Key_Return)}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(keys, &press);
        drainEvents();
    }
    EXPECT_TRUE(processEventsUntil([&] { return !picker->view()->isVisible(); }));
    // CAM_C is one Down from CAM_B; a highlight that had slipped to CAM_A would have chosen CAM_B.
    EXPECT_EQ(model->selectedSourceURL(), mounts / "CAM_C");
}

TEST_F(FocusKeeping, InspectCopyClosedWithEscapeGivesFocusBackToItsButton) {
    fixture.disk.makeFile("CARD_INSPECT/DCIM/C0.MOV", 1024);
    testsupport::dropFolder(*model, DropRole::source, fixture.disk.path() / "CARD_INSPECT");
    testsupport::dropFolder(*model, DropRole::destination, fixture.disk.makeFolder("SSD_INSPECT"));
    view->refresh();
    QPushButton* inspect = view->sourceSection()->inspectCopyButton();
    tabTo(inspect);
    pressKey(Qt::Key_Space);
    ASSERT_TRUE(
        processEventsUntil([&] { return view->inspector() != nullptr && view->inspector()->isVisible(); }));
    // The inspection is left to finish first, so that Escape meets an idle sheet.
    ASSERT_TRUE(processEventsUntil([&] { return !model->isInspectingCopy(); }, std::chrono::seconds(60)));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(view->inspector(), &escape);
    // The view's inspector pointer turns null once the sheet has gone, which takes some turns of
    // the event loop.
    ASSERT_TRUE(processEventsUntil([&] { return view->inspector() == nullptr; }));
    // The window takes focus back from the sheet to the control it holds as focused.
    view->activateWindow();
    ASSERT_TRUE(processEventsUntil([&] { return view->isActiveWindow(); }));
    EXPECT_TRUE(processEventsUntil([&] { return focused() == inspect; }, std::chrono::seconds(5)))
        << "focus went to " << (focused() ? focused()->metaObject()->className() : "nothing");
}

// How a control looks with focus against how it looks without, in the window as it is drawn.
struct FocusLook {
    // Pixels that changed with focus and contrast at least 3:1 with what was there (the ring's core).
    int contrastingRing = 0;
    // Pixels that changed away from the control's edge, where the label and the symbols are.
    int changedInside = 0;
};

// Both images must show the same area at the same size, since one pair of coordinates indexes
// both. A pixel may add to both counts: the ring count covers the whole image, the other only what
// lies at least `edge` pixels from each side. In a 100 by 30 image with an edge of 5, that is x
// from 5 to 94 and y from 5 to 24.
FocusLook compareFocusLooks(const QImage& without, const QImage& with, int edge) {
    FocusLook look;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            const QColor a = without.pixelColor(x, y);
            const QColor b = with.pixelColor(x, y);
            // A pixel counts as unchanged only if all three channels moved by 24 or less, which
            // keeps faint differences out of both counts: red going from 100 to 124 is ignored, to
            // 125 is not.
            if (std::abs(a.red() - b.red()) <= 24 && std::abs(a.green() - b.green()) <= 24 &&
                std::abs(a.blue() - b.blue()) <= 24) {
                continue;
            }
            if (contrastRatio(a, b) >= 3.0) {
                ++look.contrastingRing;
            }
            if (x >= edge && y >= edge && x < with.width() - edge && y < with.height() - edge) {
                ++look.changedInside;
            }
        }
    }
    return look;
}

TEST_F(FocusKeeping, EveryFocusRingStandsOutFromItsFillAndLeavesTheLabelAlone) {
    // The setup makes every control in the table visible and enabled at once: a finished job for
    // Clear Successful, a queued one for Start Batch Copy, and a further card with a preflight
    // summary for the source section.
    BatchJob* done = addJob("CAM_DONE");
    ASSERT_NE(done, nullptr) << model->alertMessage();
    done->setStatus(BatchJobStatus::done);
    BatchJob* queued = addJob("CAM_QUEUED");
    ASSERT_NE(queued, nullptr) << model->alertMessage();
    fixture.disk.makeFile("CARD_NEXT/DCIM/C0.MOV", 1024);
    testsupport::dropFolder(*model, DropRole::source, fixture.disk.path() / "CARD_NEXT");
    model->setFolderNameInput("CAM_NEXT");
    ASSERT_TRUE(processEventsUntil([&] { return model->preflightSummary().has_value(); }));
    view->refresh();
    drainEvents();
    // Compared pixel by pixel: the panels that came in have settled.
    ASSERT_TRUE(motionSettles());
    BatchJobRowView* doneRow = rowOf(done);
    ASSERT_NE(doneRow, nullptr);
    // The pointer rests on the thumbnail, so its quick actions show with and without focus.
    QEvent enter(QEvent::Enter);
    // A synthetic event, so the thumbnail reacts as if hovered wherever the real pointer is.
    QCoreApplication::sendEvent(doneRow->thumbnail(), &enter);

    QueueSection* queue = view->queueSection();
    SourceSection* setup = view->sourceSection();
    ASSERT_NE(setup->addToBatchButton(), nullptr);
    struct Control {
        const char* name;
        QWidget* widget;
        // Push buttons keep their label where it was; the custom controls draw the ring over their
        // outline only.
        bool labelStays;
    };
    const Control controls[] = {
        {"Add To Batch (accent fill)", setup->addToBatchButton(), true},
        {"Start Batch Copy (accent fill)", queue->startBatchButton(), true},
        {"Copy All At Once (orange fill)", queue->copyAllAtOnceButton(), true},
        {"Clear Successful (standard)", queue->clearSuccessfulButton(), true},
        {"Inspect Copy (bordered)", setup->inspectCopyButton(), true},
        {"Preview over the thumbnail (accent fill)", doneRow->thumbnail()->previewButton(), false},
        {"preflight capsule", setup->statusCard()->preflightHeader(), false},
        {"job row", doneRow, false},
        {"remove", doneRow->removeButton(), false},
    };
    for (const Control& control : controls) {
        SCOPED_TRACE(control.name);
        ASSERT_TRUE(control.widget->isVisible());
        ASSERT_TRUE(control.widget->isEnabled());
        // Focus brings the control wholly into view first; its looks with and without it are compared
        // where it then lies.
        control.widget->setFocus(Qt::TabFocusReason);
        drainEvents();
        // Measured after the control has been brought into view, and used for both pictures so
        // that they line up pixel for pixel.
        const QRect place(control.widget->mapTo(view.get(), QPoint(0, 0)), control.widget->size());
        // Moves focus to the view itself, which gives the picture of the control without focus.
        view->setFocus();
        drainEvents();
        const QImage without = view->grab(place).toImage();
        control.widget->setFocus(Qt::TabFocusReason);
        drainEvents();
        ASSERT_TRUE(motionSettles());
        // Without this check, focus landing elsewhere would be reported misleadingly as a ring
        // that does not stand out.
        ASSERT_EQ(focused(), control.widget);
        const QImage with = view->grab(place).toImage();
        // Five points in: past the ring where it follows the rounded corners.
        const FocusLook look = compareFocusLooks(without, with, 5);
        // A 2-point ring around the control covers about four times its width and height; a quarter
        // of that at full contrast is a ring that can be seen.
        EXPECT_GE(look.contrastingRing, place.width() + place.height())
            << "the focus ring does not stand out from the control's fill";
        // For a 120 by 32 control, the check above asks for 152 contrasting pixels out of about
        // 608 in the ring. The label check is limited to push buttons, since the ring of a custom
        // control may reach further in than the edge that is left out.
        if (control.labelStays) {
            EXPECT_EQ(look.changedInside, 0) << "the label moves or is cut when the button has focus";
        }
    }
}

} // namespace
} // namespace brimvale
