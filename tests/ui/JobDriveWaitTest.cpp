// A finished job's Open Report and Reveal Copy over a card whose stats hang: the button shows that it
// waits for the drive and takes no second question.
#include "UiTestSupport.h"
#include "model/BatchJob.h"
#include "support/AddToBatch.h"
#include "support/DropFolder.h"
#include "support/Files.h"
#include "support/FuseMount.h"
#include "ui/look/MotionPreference.h"
#include "ui/look/RoundIconButton.h"
#include "ui/queue/BatchJobRowView.h"
#include "ui/queue/QueueSection.h"

#include <QAccessible>
#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace brimvale {
namespace {

using namespace brimvale::testing;
namespace fs = std::filesystem;

class OpeningDesktop final : public DesktopActions {
public:
    bool openFile(const fs::path& file) override {
        opened.push_back(file);
        return true;
    }
    void revealItems(const std::vector<fs::path>& items, std::function<void()>) override {
        revealed.push_back(items);
    }

    std::vector<fs::path> opened;
    std::vector<std::vector<fs::path>> revealed;
};

// A folder name near the longest a file system takes, as a drive named after a production has.
std::string longName() {
    std::string name = "Feature_Documentary_Harbour_Warehouse_Day_014_";
    while (name.size() < 200) {
        name += "Take";
    }
    return name;
}

struct DriveWaitCase {
    JobDriveAction action;
    DriveOutcomeKind outcome;
};

std::string caseName(const ::testing::TestParamInfo<DriveWaitCase>& info) {
    const std::string action = info.param.action == JobDriveAction::openReport ? "OpenReport" : "RevealCopy";
    switch (info.param.outcome) {
    case DriveOutcomeKind::answered:
        return action + "Answered";
    case DriveOutcomeKind::timedOut:
        return action + "TimedOut";
    case DriveOutcomeKind::refused:
        return action + "Refused";
    }
    return action;
}

QString toolTipOf(const QWidget* widget) {
    QTextDocument document;
    document.setHtml(widget->toolTip());
    return document.toPlainText();
}

class JobDriveWait : public ::testing::TestWithParam<DriveWaitCase> {
protected:
    void SetUp() override {
        if (const std::string reason = testsupport::fuseUnavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        testsupport::writeFile(backing / longName() / (longName() + ".txt"), "report");
        mount = std::make_unique<testsupport::FuseMount>(
            "hanging_fs.py", backing, scratch.path() / "card",
            std::vector<std::string>{log.native(), release.native(), "getattr:", "armed:" + armed.native()});
        ASSERT_TRUE(mount->mounted());

        setReduceMotion(true);
        AppModel::Environment environment = fixture.environment();
        environment.desktop = desktop;
        model = std::make_unique<AppModel>(std::move(environment));
        view = std::make_unique<ContentView>(*model);
        view->resize(920, 680);
        view->show();
        drainEvents();

        // A finished job whose copy and report lie on the card.
        fixture.disk.makeFile("CARD/DCIM/C100.MOV", 1000);
        model->setSelectedSourceURL(fixture.disk.path() / "CARD");
        ASSERT_TRUE(testsupport::dropFolder(*model, DropRole::destination, fixture.disk.makeFolder("SSD")));
        model->setFolderNameInput("JOB");
        ASSERT_TRUE(testsupport::addToBatch(*model));
        ASSERT_TRUE(processEventsUntil([&] { return !model->jobs().empty() || model->isShowingAlert(); }));
        ASSERT_EQ(model->jobs().size(), 1U) << model->alertMessage();
        job = model->jobs().front();
        // The row as it stays: the source's clip and camera named.
        ASSERT_TRUE(processEventsUntil([&] { return job->sourceClipName().has_value(); }));
        job->setResultFolderURL(folder());
        job->setReportURL(report());
        job->setStatus(BatchJobStatus::done);
        drainEvents();
        ASSERT_EQ(view->queueSection()->rows().size(), 1U);
        row = view->queueSection()->rows().front();
    }
    void TearDown() override {
        // The stuck calls go on, so that the model's questions can end.
        testsupport::writeFile(release, "go");
        view.reset();
        model.reset();
        mount.reset();
        setReduceMotion(false);
    }

    fs::path folder() const { return mount->mountPoint() / longName(); }
    fs::path report() const { return folder() / (longName() + ".txt"); }
    fs::path item() const { return GetParam().action == JobDriveAction::openReport ? report() : folder(); }
    RoundIconButton* button() const {
        return GetParam().action == JobDriveAction::openReport ? row->openReportButton()
                                                               : row->revealCopyButton();
    }
    std::size_t actedOn() const {
        return GetParam().action == JobDriveAction::openReport ? desktop->opened.size()
                                                               : desktop->revealed.size();
    }
    std::string silentText() const {
        return "The drive of \"" + item().filename().string() +
               "\" does not answer. Wait until it responds or reconnect it, then try again.";
    }

    // From now on every stat on the card hangs.
    void arm() { testsupport::writeFile(armed, "on"); }

    // A press by pointer and by keyboard; an assistive tool's press is the button's click.
    void click() { button()->click(); }
    void pressSpace() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(button(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(button(), &release);
    }
    // What an assistive tool reads of the button over the accessibility bus.
    QString spokenName() const {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(button());
        return node != nullptr ? node->text(QAccessible::Name) : QString();
    }

    // Waits for the alert that ends a press, and dismisses it; returns its text.
    std::string nextAlert() {
        EXPECT_TRUE(processEventsUntil([this] { return model->isShowingAlert(); }, testsupport::eventBound));
        std::ostringstream text;
        text << model->alertMessage();
        model->setShowingAlert(false);
        return text.str();
    }

    ModelOnTempFolders fixture;
    TempDir scratch;
    fs::path backing = scratch.path() / "backing";
    fs::path log = scratch.path() / "calls.log";
    fs::path release = scratch.path() / "release";
    fs::path armed = scratch.path() / "armed";
    std::unique_ptr<testsupport::FuseMount> mount;
    std::shared_ptr<OpeningDesktop> desktop = std::make_shared<OpeningDesktop>();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ContentView> view;
    BatchJob* job = nullptr;
    BatchJobRowView* row = nullptr;
};

// Pressed, the button turns and reads "Checking <name>…" in its accessible name and tooltip at once,
// without a wider row however long the name; pressed again by pointer or keyboard while it waits, it asks
// nothing more; when the question ends, answered, timed out or refused, it is back as it was.
TEST_P(JobDriveWait, TheButtonShowsItWaitsTakesNoSecondQuestionAndComesBack) {
    const DriveWaitCase param = GetParam();
    const QString label = button()->accessibleName();
    const QString help = toolTipOf(button());
    ASSERT_TRUE(button()->isVisibleTo(row));
    ASSERT_FALSE(button()->isBusy());
    const int rowWidth = row->width();
    const int rowLeast = row->minimumSizeHint().width();
    const QString checking = QStringLiteral("Checking ") +
                             QString::fromStdString(item().filename().string()) + QStringLiteral("\u2026");

    if (param.outcome != DriveOutcomeKind::answered) {
        arm();
    }
    if (param.outcome == DriveOutcomeKind::refused) {
        // Questions stuck in the card, as many as may be: the next one is refused at once.
        for (int stuck = 0; stuck < DriveQuery::maxStuck; ++stuck) {
            SCOPED_TRACE("stuck question " + std::to_string(stuck));
            click();
            EXPECT_EQ(nextAlert(), silentText());
        }
    }

    click();
    // At once: before the event loop turns, so before any answer can arrive.
    EXPECT_EQ(model->checkingJobDrive(*job, param.action), item());
    row->refresh();
    EXPECT_TRUE(button()->isBusy());
    EXPECT_EQ(spokenName(), checking);
    EXPECT_EQ(toolTipOf(button()), checking);
    EXPECT_EQ(button()->width(), 28);
    EXPECT_EQ(row->width(), rowWidth);
    EXPECT_EQ(row->minimumSizeHint().width(), rowLeast);

    // Its menu says so too, and offers nothing to choose.
    std::unique_ptr<QMenu> menu(param.action == JobDriveAction::openReport ? row->makeReportMenu()
                                                                           : row->makeRevealMenu());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), checking);
    EXPECT_FALSE(menu->actions().front()->isEnabled());
    menu->actions().front()->trigger();

    // Pressed again while it waits: nothing more is asked.
    click();
    pressSpace();
    EXPECT_EQ(model->checkingJobDrive(*job, param.action), item());

    if (param.outcome == DriveOutcomeKind::answered) {
        ASSERT_TRUE(processEventsUntil([&] { return actedOn() > 0; }, testsupport::eventBound));
    } else {
        EXPECT_EQ(nextAlert(), silentText());
    }
    drainEvents();
    EXPECT_FALSE(model->checkingJobDrive(*job, param.action));
    EXPECT_FALSE(button()->isBusy());
    EXPECT_EQ(spokenName(), label);
    EXPECT_EQ(toolTipOf(button()), help);
    menu.reset(param.action == JobDriveAction::openReport ? row->makeReportMenu() : row->makeRevealMenu());
    ASSERT_FALSE(menu->actions().empty());
    EXPECT_NE(menu->actions().front()->text(), checking);
    EXPECT_TRUE(menu->actions().front()->isEnabled());
    EXPECT_EQ(row->width(), rowWidth);
    // One press, one answer: a refused second question would have told its own alert by now.
    EXPECT_FALSE(model->isShowingAlert()) << model->alertMessage();
    EXPECT_TRUE(model->pendingAlerts().empty());
    EXPECT_EQ(actedOn(), param.outcome == DriveOutcomeKind::answered ? 1U : 0U);

    // Nothing latched: once the card answers, a press acts.
    testsupport::writeFile(release, "go");
    ASSERT_TRUE(processEventsUntil(
        [&] {
            return testsupport::linesStarting(testsupport::readFileOrEmpty(log), "returned") >=
                   testsupport::linesStarting(testsupport::readFileOrEmpty(log), "stalled");
        },
        testsupport::eventBound));
    const std::size_t before = actedOn();
    const auto releasedAt = std::chrono::steady_clock::now();
    // Questions still ending in the released card may refuse a press for a while, each answered.
    while (actedOn() == before && std::chrono::steady_clock::now() - releasedAt < testsupport::eventBound) {
        click();
        ASSERT_TRUE(processEventsUntil([&] { return actedOn() > before || model->isShowingAlert(); },
                                       testsupport::eventBound));
        if (model->isShowingAlert()) {
            EXPECT_EQ(nextAlert(), silentText());
            processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
        }
    }
    EXPECT_EQ(actedOn(), before + 1);
    drainEvents();
    EXPECT_EQ(button()->accessibleName(), label);
}

INSTANTIATE_TEST_SUITE_P(
    OverAHungCard, JobDriveWait,
    ::testing::Values(DriveWaitCase{JobDriveAction::openReport, DriveOutcomeKind::timedOut},
                      DriveWaitCase{JobDriveAction::openReport, DriveOutcomeKind::refused},
                      DriveWaitCase{JobDriveAction::openReport, DriveOutcomeKind::answered},
                      DriveWaitCase{JobDriveAction::revealCopy, DriveOutcomeKind::timedOut},
                      DriveWaitCase{JobDriveAction::revealCopy, DriveOutcomeKind::refused},
                      DriveWaitCase{JobDriveAction::revealCopy, DriveOutcomeKind::answered}),
    caseName);

} // namespace
} // namespace brimvale
