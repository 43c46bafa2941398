// The setup-side views and sheets on a real model, real folders and real copy runs.
#include "UiTestSupport.h"
#include "model/BatchJob.h"
#include "support/AddToBatch.h"
#include "support/DropFolder.h"
#include "ui/CameraPreviewOpener.h"
#include "ui/inspect/CopyInspectorView.h"
#include "ui/look/MotionPreference.h"
#include "ui/queue/QueueSection.h"
#include "ui/queue/WarningsDrawer.h"
#include "ui/setup/PreflightHeaderButton.h"
#include "ui/setup/RecentDestinationsStrip.h"
#include "ui/setup/SourceDestinationDropSection.h"
#include "ui/setup/SourceSection.h"
#include "ui/setup/SourceStatusCard.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace brimvale {
namespace {

using namespace brimvale::testing;

// Delivers both events straight to the target with sendEvent, so they are handled before this
// returns and keyboard focus plays no part. The events carry a key code but no text, which suits
// keys like Escape rather than typing.
void pressKey(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

// Presses and releases at the widget's centre, for widgets that have no click() of their own. The
// event goes to the target itself even if a child lies under that point. The press reports the
// left button as held; the release reports none, as Qt does once a button is up.
void clickWithMouse(QWidget* target) {
    const QPointF inside(target->width() / 2.0, target->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, inside, target->mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, target->mapToGlobal(inside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

// Records the request in place of showing a preview, so a test can check how often the view asked
// for one.
struct CountingPreviewOpener final : CameraPreviewOpener {
    int opened = 0;
    void showCameraPreview() override { ++opened; }
};

class SetupViews : public ContentViewTest {
protected:
    // Writes each listed file at 16 bytes and returns the folder's path. The folder is also
    // requested by itself at the end, so an empty list still yields a real, empty folder. The
    // fixed size matters to the inspection tests: a copy made with the same name and 16 bytes
    // counts as a match.
    std::filesystem::path card(const std::string& name, const std::vector<std::string>& files) {
        for (const std::string& file : files) {
            fixture.disk.makeFile(name + "/" + file, 16);
        }
        return fixture.disk.makeFolder(name);
    }

    // Queued events run first, so that the refresh reads a model that has already taken in their
    // changes.
    void settle() {
        drainEvents();
        view->refresh();
    }

    // Starts the inspection and waits for the model to present its result, then lets the view
    // build the sheet. A helper that returns a value cannot use ASSERT, so a timeout is recorded
    // as a failure and execution goes on; callers must check the pointer for null before using it.
    CopyInspectorView* inspectAndWait() {
        model->inspectCopy();
        EXPECT_TRUE(
            processEventsUntil([&] { return model->isShowingCopyInspector(); }, std::chrono::seconds(30)));
        settle();
        return view->inspector();
    }
};

// Uses 2001 missing files, one more than the table lists, to tell the true count from the capped
// one: the metrics must say 2001 while the table stops at 2000 rows.
TEST_F(SetupViews, InspectCopyCountsEveryDifferenceAndEscapeClosesTheSheet) {
    std::vector<std::string> clips;
    // Numbering from 10000 keeps every name at five digits, C10000 to C12000, so alphabetical and
    // numeric order agree and the first row is predictable.
    for (int index = 0; index < 2001; ++index) {
        clips.push_back("DCIM/C" + std::to_string(10000 + index) + ".MOV");
    }
    testsupport::dropFolder(*model, DropRole::source, card("CARD", clips));
    // The destination stays empty, so all 2001 source files are missing there and none can match.
    testsupport::dropFolder(*model, DropRole::destination, fixture.disk.makeFolder("SSD"));
    CopyInspectorView* sheet = inspectAndWait();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_GE(sheet->minimumWidth(), 760);
    EXPECT_GE(sheet->minimumHeight(), 520);
    EXPECT_EQ(sheet->verdictText(), QStringLiteral("Differences"));
    EXPECT_EQ(sheet->sourceLineText(), QString::fromStdString((fixture.disk / "CARD").native()));
    ASSERT_EQ(sheet->cards().size(), 1u);
    const InspectDestinationCard* primary = sheet->cards().front();
    EXPECT_EQ(primary->titleText(), QStringLiteral("Primary"));
    EXPECT_EQ(primary->matchedText(), QStringLiteral("0/2001 matched"));
    EXPECT_EQ(primary->metricValues(),
              (QStringList{QStringLiteral("2001 files"), QStringLiteral("0 files"), QStringLiteral("2001")}));
    EXPECT_EQ(primary->showingLineText(), QStringLiteral("Showing first 2,000 differences."));
    ASSERT_NE(primary->table(), nullptr);
    const QAbstractItemModel* rows = primary->table()->model();
    EXPECT_EQ(rows->rowCount(), 2000);
    EXPECT_EQ(rows->index(0, 0).data().toString(), QStringLiteral("Missing"));
    EXPECT_EQ(rows->index(0, 1).data().toString(), QStringLiteral("DCIM/C10000.MOV"));
    EXPECT_EQ(rows->index(0, 3).data().toString(), QStringLiteral("--"));
    EXPECT_EQ(rows->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Details"));
    // The table is as tall as all its rows; the sheet scrolls once, and follows the keyboard to the end.
    QTableView* table = primary->table();
    EXPECT_GE(table->height(), 2000 * table->verticalHeader()->defaultSectionSize());
    EXPECT_EQ(table->verticalScrollBar()->maximum(), 0);
    QScrollArea* sheetScroll = nullptr;
    // Climbs from the table's parent to the nearest enclosing scroll area. It starts at the parent
    // because the table has scroll bars of its own, and those are not the ones that should move.
    for (QWidget* parent = table->parentWidget(); parent != nullptr && sheetScroll == nullptr;
         parent = parent->parentWidget()) {
        sheetScroll = qobject_cast<QScrollArea*>(parent);
    }
    ASSERT_NE(sheetScroll, nullptr);
    EXPECT_EQ(sheetScroll->verticalScrollBar()->value(), 0);
    // Puts the current cell on the first row, so the jump that follows has a known start and the
    // sheet has a reason to scroll.
    table->setFocus();
    table->setCurrentIndex(rows->index(0, 0));
    // Ctrl+End moves a table's current cell to the last one. With 2000 rows counted from zero,
    // that is row 1999.
    QKeyEvent toEnd(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::sendEvent(table, &toEnd);
    EXPECT_EQ(table->currentIndex().row(), 1999);
    EXPECT_GT(sheetScroll->verticalScrollBar()->value(), 0) << "the last row stays out of view";

    pressKey(sheet, Qt::Key_Escape);
    ASSERT_TRUE(
        processEventsUntil([&] { return !model->isShowingCopyInspector(); }, std::chrono::seconds(30)));
    settle();
    // Closing drops the sheet from the view, while the inspection result outlives it in the model.
    EXPECT_EQ(view->inspector(), nullptr);
    EXPECT_TRUE(model->copyInspectResult().has_value()) << "the result stays in the model";
}

// Holds an inspection in mid-run to look at the button's busy state, then finishes it by hand and
// checks that the button returns to normal.
TEST_F(SetupViews, WhileAnInspectionRunsItsButtonShowsASpinnerThatTurnsUnlessMotionIsReduced) {
    // Declared before the model because the executor keeps a reference to it; locals are destroyed
    // in reverse order, so the list outlives the model that may still use it.
    std::vector<Task> held;
    AppModel::Environment environment = fixture.environment();
    // Parks the task instead of running it. The inspection therefore stays under way for as long
    // as the test needs, with no dependence on disk speed.
    environment.inspectExecutor = [&held](Task task) {
        held.push_back(std::move(task));
    };
    AppModel inspecting(std::move(environment));
    ContentView window(inspecting);
    window.resize(1180, 900);
    window.show();
    testsupport::dropFolder(inspecting, DropRole::source, card("CARD_SPIN", {"DCIM/C0.MOV"}));
    testsupport::dropFolder(inspecting, DropRole::destination, fixture.disk.makeFolder("SSD_SPIN"));
    inspecting.inspectCopy();
    ASSERT_EQ(held.size(), 1u);
    SourceSection* section = window.sourceSection();
    QPushButton* button = section->inspectCopyButton();
    ASSERT_TRUE(processEventsUntil([&] { return button->text() == QStringLiteral("Inspecting"); }));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(section->showsInspectingSpinner());
    ASSERT_FALSE(button->icon().isNull());
    // An icon's cache key changes when its content is replaced, so a new key shows that another
    // frame was set without comparing pixels.
    const qint64 first = button->icon().cacheKey();
    EXPECT_TRUE(
        processEventsUntil([&] { return button->icon().cacheKey() != first; }, std::chrono::seconds(30)))
        << "the spinner stands still";

    // Reduced motion stops the turning but keeps the spinner visible, since it still tells the
    // user that work is going on. The setting belongs to no particular window or model, so it is
    // also switched back here before the test goes on.
    setReduceMotion(true);
    EXPECT_TRUE(section->showsInspectingSpinner());
    EXPECT_FALSE(section->spinnerTurns());
    setReduceMotion(false);
    EXPECT_TRUE(section->spinnerTurns());

    // Runs the parked inspection on this thread. The button is then awaited, because its text may
    // change only after the event loop has turned.
    held.front()();
    ASSERT_TRUE(processEventsUntil([&] { return button->text() == QStringLiteral("Inspect Copy"); }));
    EXPECT_FALSE(section->showsInspectingSpinner());
    EXPECT_FALSE(section->spinnerTurns());
}

// Covers the two outcomes that list no differences. An empty source must not be reported as a
// match, even though nothing is missing from the destination.
TEST_F(SetupViews, InspectCopyReadsEmptySourcesAndMatchesAsSuch) {
    struct Case {
        const char* what;
        std::vector<std::string> sourceFiles;
        std::vector<std::string> copiedFiles;
        const char* verdict;
        const char* body;
    };
    // In the second case the slash inside the closing tag splits the path: the clip is a file
    // named "b>.mov" in a folder named "<b>x<" under DCIM. Both sides hold the same paths at 16
    // bytes, so they match.
    const Case cases[] = {
        {"a source without files",
         {},
         {},
         "No source files",
         "The source has no files, so nothing was compared."},
        {"a full copy",
         {"DCIM/A.MOV", "DCIM/<b>x</b>.mov"},
         {"DCIM/A.MOV", "DCIM/<b>x</b>.mov"},
         "Match",
         "No missing, extra, or different-size files found."},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases share one model, so each gets its own folders, CASE0 and CASE1, and files
        // from the first cannot affect the second.
        const std::string name = "CASE" + std::to_string(index++);
        const auto source = card(name + "/SRC", c.sourceFiles);
        const auto destination = card(name + "/DST", {});
        for (const std::string& file : c.copiedFiles) {
            fixture.disk.makeFile(name + "/DST/" + file, 16);
        }
        testsupport::dropFolder(*model, DropRole::source, source);
        testsupport::dropFolder(*model, DropRole::destination, destination);
        CopyInspectorView* sheet = inspectAndWait();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->verdictText(), QString::fromUtf8(c.verdict));
        ASSERT_EQ(sheet->cards().size(), 1u);
        EXPECT_EQ(sheet->cards().front()->noDifferencesText(), QString::fromUtf8(c.body));
        // The sheet has to be gone before the next round. inspectAndWait waits for the model to
        // show an inspector, and one left open would satisfy that at once with the previous case's
        // result.
        sheet->closeButton()->click();
        ASSERT_TRUE(processEventsUntil([&] { return !model->isShowingCopyInspector(); }));
        settle();
    }
}

TEST_F(SetupViews, AMarkupNameInTheSheetsTableShowsLiterally) {
    // On disk this is a file "b>.mov" in a folder "<b>x<", but the table shows the path relative
    // to the card, which reads as a complete bold tag.
    testsupport::dropFolder(*model, DropRole::source, card("CARD", {"<b>x</b>.mov"}));
    testsupport::dropFolder(*model, DropRole::destination, fixture.disk.makeFolder("SSD"));
    CopyInspectorView* sheet = inspectAndWait();
    ASSERT_NE(sheet, nullptr);
    QTableView* table = sheet->cards().front()->table();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->model()->index(0, 1).data().toString(), QStringLiteral("<b>x</b>.mov"));
    // The view draws display text as it stands; the tooltip is escaped rich text.
    EXPECT_TRUE(table->model()
                    ->index(0, 1)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;.mov")));
    // Asks for what a screen reader would get. The name includes the destination's title, which
    // tells one destination's table from another's.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(table);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Table);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Differences, Primary"));
}

TEST_F(SetupViews, AlertsRaisedWhileOneShowsFollowInOrder) {
    // The slash operator only builds a path and creates nothing, so each of the three drops names
    // a folder that does not exist and raises its own alert. All three are raised before the first
    // one is dismissed.
    testsupport::dropFolder(*model, DropRole::source, fixture.disk / "gone-card");
    testsupport::dropFolder(*model, DropRole::destination, fixture.disk / "gone-ssd");
    testsupport::dropFolder(*model, DropRole::backupDestination, fixture.disk / "gone-raid");
    settle();
    const std::vector<QString> expected{QStringLiteral("Dropped source does not exist."),
                                        QStringLiteral("Dropped destination does not exist."),
                                        QStringLiteral("Dropped backup destination does not exist.")};
    for (const QString& message : expected) {
        SCOPED_TRACE(message.toStdString());
        ASSERT_TRUE(
            processEventsUntil([&] { return view->alertBox() != nullptr && view->alertBox()->isVisible(); }));
        EXPECT_EQ(view->alertBox()->text(), message);
        // Dismissing the box lets the next alert through, and settle gives the view the chance to
        // show it before the loop looks again.
        view->alertBox()->button(QMessageBox::Ok)->click();
        settle();
    }
    EXPECT_FALSE(model->isShowingAlert());
    EXPECT_EQ(view->alertBox(), nullptr);
}

// A recent folder's button fills the primary destination while that is empty and the backup once
// the primary is set; its accessible name has to change along with that.
TEST_F(SetupViews, RecentDestinationButtonsFillTheRoleTheirHelpNames) {
    const auto first = fixture.disk.makeFolder("SSD_A");
    const auto second = fixture.disk.makeFolder("RAID_B");
    // Chosen once, then cleared: remembered as recent destinations.
    testsupport::dropFolder(*model, DropRole::destination, first);
    testsupport::dropFolder(*model, DropRole::destination, second);
    model.reset();
    view.reset();
    // The fixture's environment points at the same settings file, so the new model starts with no
    // destination chosen but finds the recent folders that the first one saved.
    model = std::make_unique<AppModel>(fixture.environment());
    view = std::make_unique<ContentView>(*model);
    view->resize(1180, 900);
    view->show();
    settle();
    RecentDestinationsStrip* strip = view->dropSection()->recentDestinationsStrip();
    // A click ends once the folder's drive has answered: the folder taken, or an alert.
    const auto answered = [&](const std::function<bool()>& taken) {
        // An alert ends the wait as well, so a refused folder fails quickly and the checks after
        // it can print the alert's message instead of running into a timeout.
        EXPECT_TRUE(processEventsUntil([&] { return taken() || model->isShowingAlert(); }));
        settle();
    };
    ASSERT_TRUE(strip->isVisible());
    auto buttons = strip->buttons();
    ASSERT_EQ(buttons.size(), 2u);
    // The most recent choice comes first: RAID_B was dropped last, so it leads and SSD_A is
    // second.
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("RAID_B"));
    EXPECT_EQ(buttons[0]->accessibleName(), QStringLiteral("Use RAID_B as primary destination"));
    EXPECT_TRUE(buttons[0]->toolTip().contains(QString::fromStdString(second.native())));

    buttons[1]->click();
    answered([&] { return model->destinationURL() == first; });
    EXPECT_EQ(model->destinationURL(), first) << model->alertMessage();
    // Fetched again because the click changed the order. SSD_A now leads, and RAID_B in second
    // place is offered as the backup.
    buttons = strip->buttons();
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("SSD_A")) << "the chosen folder moves to the front";
    EXPECT_EQ(buttons[1]->accessibleName(), QStringLiteral("Use RAID_B as backup destination"));
    buttons[1]->click();
    answered([&] { return model->backupDestinationURL() == second; });
    EXPECT_EQ(model->backupDestinationURL(), second) << model->alertMessage();
    // Both set: a click replaces the primary, and the model refuses it as the backup's twin.
    strip->buttons()[0]->click();
    // This click is expected to be refused, so the condition is never true and only the alert can
    // end the wait. The primary must still be SSD_A afterwards.
    answered([] { return false; });
    EXPECT_EQ(model->destinationURL(), first);
    EXPECT_TRUE(model->isShowingAlert());
    EXPECT_EQ(model->alertMessage(), "Primary and backup destination cannot be the same folder.");
}

TEST_F(SetupViews, TheSourceCardShowsAHostileClipNameEscaped) {
    view = std::make_unique<ContentView>(*model);
    view->resize(1180, 900);
    view->show();
    drainEvents();
    // The name holds a tab, a zero-width space and a right-to-left override. Drawn raw, the
    // override would reverse what follows it, so "vom.mp4" would look like "4pm.mov" and disguise
    // the file's type. The card has to spell out all three characters as visible escapes.
    testsupport::dropFolder(*model, DropRole::source, card("CARD", {"DCIM/a\tb\u200Bc\u202Evom.mp4"}));
    testsupport::dropFolder(*model, DropRole::destination, fixture.disk.makeFolder("SSD"));
    // The preflight and the source preview are awaited together, because the card shows results of
    // both and neither is assumed to finish first.
    ASSERT_TRUE(processEventsUntil(
        [&] { return model->preflightSummary().has_value() && !model->isLoadingSourcePreview(); },
        std::chrono::seconds(30)));
    settle();
    const QStringList texts = view->sourceSection()->statusCard()->previewTexts();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[1], QStringLiteral("First clip: a\\tb\\u200Bc\\u202Evom.mp4"));
}

TEST_F(SetupViews, TheSourceCardShowsThePreviewAndThePreflightAndOpensThePreview) {
    CountingPreviewOpener opener;
    view = std::make_unique<ContentView>(*model, nullptr, &opener);
    view->resize(1180, 900);
    view->show();
    drainEvents();
    // A file name cannot hold "/", so its markup is an opening tag.
    testsupport::dropFolder(*model, DropRole::source, card("CARD", {"DCIM/<b>x.mov"}));
    testsupport::dropFolder(*model, DropRole::destination, fixture.disk.makeFolder("SSD"));
    ASSERT_TRUE(processEventsUntil(
        [&] { return model->preflightSummary().has_value() && !model->isLoadingSourcePreview(); },
        std::chrono::seconds(30)));
    settle();
    SourceStatusCard* statusCard = view->sourceSection()->statusCard();
    ASSERT_TRUE(statusCard->isVisible());
    const QStringList texts = statusCard->previewTexts();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[1], QStringLiteral("First clip: <b>x.mov"));
    // The clip is 16 bytes long and not a playable movie, so the card is expected to report that
    // no preview is available and to colour that line as a warning.
    EXPECT_EQ(texts[2], QStringLiteral("Preview unavailable for this codec"));
    EXPECT_TRUE(statusCard->statusLineIsOrange());
    // By default a QLabel guesses its format and would treat "<b>" as markup. Checking every label
    // that has text means that one added later without the plain format is caught too.
    for (QLabel* label : statusCard->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    EXPECT_EQ(statusCard->badgeTexts().front(), QStringLiteral("Ready"));
    EXPECT_TRUE(statusCard->summaryLines().isEmpty());

    // The capsule and the badge row toggle one state.
    PreflightHeaderButton* header = statusCard->preflightHeader();
    header->click();
    settle();
    EXPECT_TRUE(header->isExpanded());
    EXPECT_GE(statusCard->summaryLines().size(), 2);
    // The capsule expanded the details and the badge row must collapse them. Both the card and the
    // capsule are asked afterwards, so a second, separate flag in either would show up.
    clickWithMouse(statusCard->badgeRow());
    settle();
    EXPECT_FALSE(statusCard->isPreflightExpanded());
    EXPECT_FALSE(header->isExpanded());

    // The click must do two things: ask the opener once and leave the selected source in the model
    // as the one to preview.
    statusCard->thumbnailButton()->click();
    EXPECT_EQ(opener.opened, 1);
    EXPECT_EQ(model->cameraPreviewSourceURL(), model->selectedSourceURL());

    // Queued as it stands: the card leaves.
    model->setFolderNameInput("CAM1");
    testsupport::addToBatch(*model);
    settle();
    EXPECT_FALSE(statusCard->isVisible());
}

// Follows one job through two kinds of warning, first a failed run and then skipped files, with
// the drawer left open in between.
TEST_F(SetupViews, TheWarningsDrawerListsAFailedRunAndSkippedFiles) {
    const auto primary = fixture.disk.makeFolder("SSD");
    // The card's own checksum list disagrees with its clip: the run fails.
    const auto bad = card("BAD", {"A.MOV"});
    fixture.disk.makeFile("BAD/sums.md5");
    // Written in the md5sum layout: 32 hex digits, two spaces, then the file name. The temporary
    // stream closes at the end of the statement, so the list is complete on disk before the card
    // is dropped.
    std::ofstream(bad / "sums.md5") << std::string(32, '0') << "  A.MOV\n";
    testsupport::dropFolder(*model, DropRole::source, bad);
    testsupport::dropFolder(*model, DropRole::destination, primary);
    model->setFolderNameInput("<b>CAM");
    testsupport::addToBatch(*model);
    ASSERT_EQ(model->jobs().size(), 1u) << model->alertMessage();
    BatchJob* job = model->jobs().front();
    model->startBatch();
    ASSERT_TRUE(processEventsUntil([&] { return !model->isBatchRunning(); }, std::chrono::seconds(60)));
    ASSERT_EQ(job->status(), BatchJobStatus::failed) << job->detailText();
    model->setSelectedSourceURL(std::nullopt);
    settle();

    QueueSection* queue = view->queueSection();
    ASSERT_TRUE(queue->warningsButton()->isVisible());
    EXPECT_EQ(queue->warningsButton()->text(), QStringLiteral("1 warnings"));
    // Tab focus is one bit of the policy, so this also accepts wider policies such as StrongFocus.
    EXPECT_TRUE(queue->warningsButton()->focusPolicy() & Qt::TabFocus);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(queue->warningsButton());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Show 1 warning"));
    queue->warningsButton()->click();
    settle();
    ASSERT_TRUE(queue->isWarningsDrawerPresented());
    WarningsDrawer* drawer = queue->warningsDrawer();
    EXPECT_EQ(drawer->titleText(), QStringLiteral("1 warning"));
    ASSERT_EQ(drawer->warnings().size(), 1u);
    EXPECT_EQ(drawer->warnings()[0].scope, "<b>CAM");
    EXPECT_EQ(drawer->warnings()[0].message, job->detailText());
    // The test does not know which label holds the scope, so it searches them all and remembers
    // whether one showed the folder name exactly as typed, tag included.
    bool scopeShownLiterally = false;
    for (QLabel* label : drawer->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
        scopeShownLiterally = scopeShownLiterally || label->text() == QStringLiteral("<b>CAM");
    }
    EXPECT_TRUE(scopeShownLiterally);

    // A finished job that skipped vanished files reads Verified, yet the drawer says what is missing.
    job->setStatus(BatchJobStatus::done);
    DeliverySummary summary;
    // With the status set to done, the failure no longer counts as a warning; the two skipped
    // files take its place, so the total stays at one.
    summary.skippedFiles = 2;
    job->setDeliverySummary(summary);
    settle();
    ASSERT_EQ(drawer->warnings().size(), 1u) << "the open drawer follows the model";
    // Searching backwards from position 0 can match only at the start, so this checks the opening
    // words and lets further text follow.
    EXPECT_EQ(drawer->warnings()[0].message.rfind("Skipped vanished source files: 2.", 0), 0u);

    pressKey(drawer, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(queue->isWarningsDrawerPresented());
    // The job was the only source of warnings, so removing it must hide the button. The job
    // pointer is not used after this.
    model->removeJob(job->id());
    settle();
    EXPECT_FALSE(queue->warningsButton()->isVisible());
}

} // namespace
} // namespace brimvale
