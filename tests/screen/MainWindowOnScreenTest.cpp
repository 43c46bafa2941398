// The main window on a real X display, driven as a user drives it. After every step the pixels on the
// screen must be what a fresh render of the window shows: a view that leaves old paint behind, or that
// settles its layout one update late, fails here although its own render looks right.
#include "ScreenTestSupport.h"
#include "app/BrimvaleApp.h"
#include "model/BatchJob.h"
#include "preview/CameraCardPreviewView.h"
#include "support/DropFolder.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"
#include "ui/ContentView.h"
#include "ui/inspect/CopyInspectorView.h"
#include "ui/look/CapsuleButton.h"
#include "ui/look/MotionAnimation.h"
#include "ui/queue/BatchJobRowView.h"
#include "ui/queue/QueueSection.h"
#include "ui/queue/SourceJobThumbnail.h"
#include "ui/queue/WarningsDrawer.h"
#include "ui/setup/DropZoneFrame.h"
#include "ui/setup/PreflightHeaderButton.h"
#include "ui/setup/ReadyToAddCallout.h"
#include "ui/setup/SourceDestinationDropSection.h"
#include "ui/setup/SourceSection.h"
#include "ui/setup/SourceStatusCard.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

namespace brimvale {
namespace {

using namespace brimvale::testing;
using testsupport::processEventsUntil;

// Pixels whose channels differ by more than this count as different (antialiasing and dithering differ
// a little between the screen's and the render's paths).
constexpr int channelTolerance = 24;
// The share of the window's pixels that may differ: a blinking text cursor, nothing larger.
constexpr double differingShareTolerance = 0.001;

struct Comparison {
    QImage screen;
    QImage render;
    qsizetype differing = 0;
    QRect differingBounds;

    double share() const {
        return render.isNull() ? 1.0
                               : static_cast<double>(differing) / (double(render.width()) * render.height());
    }
};

// Counts Qt's complaints of a widget painted by two painters at once while it is installed.
class DoublePaintWarnings final {
public:
    DoublePaintWarnings() : previous_(qInstallMessageHandler(&record)) { count_ = 0; }
    ~DoublePaintWarnings() { qInstallMessageHandler(previous_); }
    DoublePaintWarnings(const DoublePaintWarnings&) = delete;
    DoublePaintWarnings& operator=(const DoublePaintWarnings&) = delete;

    static int count() { return count_; }

private:
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.contains(QStringLiteral("QPainter::begin"))) {
            ++count_;
        }
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }

    QtMessageHandler previous_;
    static inline int count_ = 0;
};

Comparison compareScreenWithRender(QWidget* window) {
    Comparison result;
    result.screen =
        window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    result.render = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (result.screen.size() != result.render.size()) {
        result.differing = qsizetype(result.render.width()) * result.render.height();
        return result;
    }
    for (int y = 0; y < result.render.height(); ++y) {
        const auto* screenLine = reinterpret_cast<const QRgb*>(result.screen.constScanLine(y));
        const auto* renderLine = reinterpret_cast<const QRgb*>(result.render.constScanLine(y));
        for (int x = 0; x < result.render.width(); ++x) {
            const QRgb a = screenLine[x];
            const QRgb b = renderLine[x];
            if (std::abs(qRed(a) - qRed(b)) > channelTolerance ||
                std::abs(qGreen(a) - qGreen(b)) > channelTolerance ||
                std::abs(qBlue(a) - qBlue(b)) > channelTolerance) {
                ++result.differing;
                result.differingBounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return result;
}

class MainWindowOnScreen : public ::testing::Test {
protected:
    testsupport::TempDir disk;
    std::shared_ptr<ScriptedFolderPicker> picker = std::make_shared<ScriptedFolderPicker>();
    std::unique_ptr<BrimvaleApp> app;
    QPointer<QMainWindow> window;
    ContentView* view = nullptr;
    int step = 0;

    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "this test looks at a real X display; run it under xvfb-run with QT_QPA_PLATFORM=xcb";
        // The application's own look, as the real program sets it.
        BrimvaleApp::prepareApplication(*qApp);
        app = std::make_unique<BrimvaleApp>(screenEnvironment(disk.path(), picker));
        window = app->openMainWindow();
        ASSERT_TRUE(window);
        view = contentViewOf(window);
        ASSERT_TRUE(processEventsUntil([&] { return window->windowHandle()->isExposed(); },
                                       std::chrono::seconds(30)));
    }

    void TearDown() override {
        delete window.data();
        app.reset();
    }

    // The screen catches up with the window within a few frames; a window whose screen never matches
    // a fresh render fails after the bound.
    void expectScreenMatchesRender(QWidget* shown, const QString& name) {
        // The views apply the model's last changes first, and what moves comes to rest: a screen and a
        // render taken mid-way may agree on a picture the window does not keep.
        testsupport::drainPostedEvents(5);
        ASSERT_TRUE(
            processEventsUntil([] { return MotionAnimation::runningCount() == 0; }, std::chrono::seconds(30)))
            << "step " << name.toStdString() << ": the motion never settles";
        testsupport::drainPostedEvents(5);
        Comparison last;
        const bool matched = processEventsUntil(
            [&] {
                last = compareScreenWithRender(shown);
                return last.share() <= differingShareTolerance;
            },
            std::chrono::seconds(30));
        saveCapture(last, name, matched);
        EXPECT_TRUE(matched) << "step " << name.toStdString() << ": " << last.differing
                             << " pixels on screen differ from a fresh render, within ("
                             << last.differingBounds.x() << ", " << last.differingBounds.y() << ", "
                             << last.differingBounds.width() << " x " << last.differingBounds.height() << ")";
    }

    // With BRIMVALE_SCREEN_CAPTURES set, every step's screen goes there for people to look at, and
    // the render beside it when they differ.
    void saveCapture(const Comparison& comparison, const QString& name, bool matched) {
        const QString folder = qEnvironmentVariable("BRIMVALE_SCREEN_CAPTURES");
        if (folder.isEmpty()) {
            return;
        }
        QDir().mkpath(folder);
        const QString base =
            QDir(folder).filePath(QStringLiteral("screen-%1-%2").arg(++step, 2, 10, QChar('0')).arg(name));
        comparison.screen.save(base + QStringLiteral(".png"));
        if (!matched) {
            comparison.render.save(base + QStringLiteral("-render.png"));
        }
    }

    // The setup area is as tall as its content while the content fits, so it never shows a scroll bar
    // then, settled in the update that changed the content.
    void expectSetupAreaFitsItsContent(const QString& name) {
        auto* area = view->findChild<QScrollArea*>();
        ASSERT_NE(area, nullptr);
        QWidget* content = area->widget();
        const int natural = content->layout()->totalHeightForWidth(area->viewport()->width()) > 0
                                ? content->layout()->totalHeightForWidth(area->viewport()->width())
                                : content->sizeHint().height();
        const int room = view->height() - 40 - (view->layoutForm().showsQueue ? 258 : 40);
        if (natural <= room) {
            EXPECT_EQ(area->height(), natural) << name.toStdString();
            EXPECT_FALSE(area->verticalScrollBar()->isVisible()) << name.toStdString();
        }
    }

    // The setup area and the queue panel lie apart: the queue never covers the setup's controls.
    void expectSectionsApart(const QString& name) {
        if (!view->layoutForm().showsQueue) {
            return;
        }
        const QRect setup(view->setupArea()->mapTo(window, QPoint(0, 0)), view->setupArea()->size());
        const QRect queue(view->queuePanel()->mapTo(window, QPoint(0, 0)), view->queuePanel()->size());
        EXPECT_FALSE(setup.intersects(queue))
            << name.toStdString() << ": the queue panel covers the setup area";
        EXPECT_TRUE(window->rect().contains(queue))
            << name.toStdString() << ": the queue panel leaves the window";
    }

    // The naming field shown, reached by Tab as a person reaches it, lies wholly inside the setup area's
    // view, its edge too.
    void expectTabbedNamingFieldInView(const QString& name) {
        SourceSection* section = view->sourceSection();
        QWidget* field = section->folderNameField()->isVisible()
                             ? static_cast<QWidget*>(section->folderNameField())
                         : section->dateField()->isVisible() ? static_cast<QWidget*>(section->dateField())
                                                             : nullptr;
        if (field == nullptr) {
            return;
        }
        // The virtual display has no window manager to activate the window.
        window->activateWindow();
        ASSERT_TRUE(processEventsUntil([&] { return window->isActiveWindow(); }, std::chrono::seconds(30)));
        view->setFocus();
        view->setupArea()->verticalScrollBar()->setValue(0);
        for (int press = 0; press < 60 && QApplication::focusWidget() != field; ++press) {
            QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : view,
                            Qt::Key_Tab);
            testsupport::drainPostedEvents(5);
        }
        ASSERT_EQ(QApplication::focusWidget(), field) << name.toStdString();
        const QWidget* viewport = view->setupArea()->viewport();
        const QRect visible(viewport->mapTo(window, QPoint(0, 0)), viewport->size());
        const QRect placed(field->mapTo(window, QPoint(0, 0)), field->size());
        EXPECT_TRUE(visible.contains(placed))
            << name.toStdString() << ": " << field->accessibleName().toStdString() << " lies at y "
            << placed.top() << " to " << placed.bottom() << ", the setup area shows y " << visible.top()
            << " to " << visible.bottom();
    }

    void click(QWidget* target) {
        testsupport::drainPostedEvents(5);
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isVisible());
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
    }

    void settleWindowSize(QSize size) {
        window->resize(size);
        ASSERT_TRUE(processEventsUntil(
            [&] {
                // The view fills the window below its menu bar.
                return window->windowHandle()->geometry().size() == size &&
                       view->y() + view->height() == size.height();
            },
            std::chrono::seconds(30)));
    }
};

TEST_F(MainWindowOnScreen, TheMainRoadShowsOnScreenWhatAFreshRenderShows) {
    // Every motion runs along the road; none may paint a widget that is being painted.
    const DoublePaintWarnings doublePaints;
    const auto card = makeCard(disk.makeFolder("A001_CARD"), 16, 4 * 1024 * 1024);
    const auto primary = disk.makeFolder("SSD_Shuttle_A");
    const auto backup = disk.makeFolder("RAID_Backup");
    picker->answer(ScriptedFolderPicker::sourceRole, card);
    picker->answer(ScriptedFolderPicker::primaryRole, primary);
    picker->answer(ScriptedFolderPicker::backupRole, backup);
    expectScreenMatchesRender(window, QStringLiteral("first-run"));

    click(view->dropSection()->sourceZone());
    ASSERT_TRUE(processEventsUntil([&] { return app->model().selectedSourceURL() == card; }));
    expectScreenMatchesRender(window, QStringLiteral("source-chosen"));
    expectSetupAreaFitsItsContent(QStringLiteral("source-chosen"));

    click(view->dropSection()->destinationZone());
    ASSERT_TRUE(processEventsUntil([&] { return app->model().destinationURL() == primary; }));
    expectScreenMatchesRender(window, QStringLiteral("primary-chosen"));
    expectSetupAreaFitsItsContent(QStringLiteral("primary-chosen"));

    click(view->dropSection()->backupDestinationZone());
    ASSERT_TRUE(processEventsUntil([&] { return app->model().backupDestinationURL() == backup; }));
    expectScreenMatchesRender(window, QStringLiteral("backup-chosen"));
    expectSetupAreaFitsItsContent(QStringLiteral("backup-chosen"));

    QLineEdit* name = view->sourceSection()->folderNameField();
    click(name);
    QTest::keyClicks(name, QStringLiteral("CAM1"));
    ASSERT_TRUE(processEventsUntil([&] { return app->model().folderNameInput() == "CAM1"; }));
    ASSERT_TRUE(processEventsUntil(
        [&] { return view->sourceSection()->calloutForm() == ReadyToAddCalloutForm::ready; }));
    expectScreenMatchesRender(window, QStringLiteral("named"));

    click(view->sourceSection()->addToBatchButton());
    ASSERT_TRUE(processEventsUntil([&] { return app->model().jobs().size() == 1; }));
    BatchJob* job = app->model().jobs().front();
    expectScreenMatchesRender(window, QStringLiteral("added"));
    expectSetupAreaFitsItsContent(QStringLiteral("added"));

    // A running copy moves every frame; paused, it holds still for the comparison.
    click(view->queueSection()->startBatchButton());
    ASSERT_TRUE(processEventsUntil([&] { return app->model().isBatchRunning(); }));
    ASSERT_TRUE(processEventsUntil([&] { return view->queueSection()->pauseButton()->isVisible(); }));
    click(view->queueSection()->pauseButton());
    ASSERT_TRUE(processEventsUntil([&] { return view->queueSection()->resumeButton()->isVisible(); }));
    expectScreenMatchesRender(window, QStringLiteral("started-paused"));
    // The row's details while it copies: timeline, paths, options and both destinations' progress.
    click(view->queueSection()->rows().front()->expandButton());
    ASSERT_TRUE(processEventsUntil([&] { return view->queueSection()->rows().front()->isExpanded(); }));
    expectScreenMatchesRender(window, QStringLiteral("started-paused-expanded"));
    click(view->queueSection()->resumeButton());

    ASSERT_TRUE(processEventsUntil([&] {
        return job->status() == BatchJobStatus::done && !app->model().isBatchRunning();
    })) << job->detailText();
    EXPECT_TRUE(std::filesystem::exists(primary / "CAM1" / "DCIM" / "A001C115.MOV"));
    EXPECT_TRUE(std::filesystem::exists(backup / "CAM1" / "DCIM" / "A001C115.MOV"));
    ASSERT_TRUE(processEventsUntil([&] {
        const auto rows = view->queueSection()->rows();
        return rows.size() == 1 && rows.front()->badgeWord() == QStringLiteral("Verified");
    }));
    expectScreenMatchesRender(window, QStringLiteral("finished"));
    // The keyboard on the thumbnail lays its quick actions over the picture.
    view->queueSection()->rows().front()->thumbnail()->previewButton()->setFocus(Qt::TabFocusReason);
    expectScreenMatchesRender(window, QStringLiteral("finished-quick-actions"));

    // The row's Preview opens the Media Preview window on the job's source, shown as a grid, then a list.
    click(view->queueSection()->rows().front()->thumbnail()->previewButton());
    QPointer<ManagedWindow> preview;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            preview = app->coordinator().window(AuxiliaryWindow::cameraPreview);
            return preview && preview->windowHandle() != nullptr && preview->windowHandle()->isExposed();
        },
        std::chrono::seconds(30)));
    auto* previewView = preview->findChild<CameraCardPreviewView*>();
    ASSERT_NE(previewView, nullptr);
    EXPECT_EQ(previewView->store().sourceURL(), card);
    const auto catalogSettled = [&] {
        const CameraCardPreviewStore& store = previewView->store();
        return !store.isLoading() && store.clips().size() == 16 &&
               std::none_of(store.clips().begin(), store.clips().end(),
                            [&](const CameraCardClip& clip) { return store.isThumbnailInFlight(clip.id); });
    };
    ASSERT_TRUE(processEventsUntil(catalogSettled, std::chrono::seconds(60)));
    expectScreenMatchesRender(preview, QStringLiteral("media-preview-grid"));
    click(previewView->listButton());
    ASSERT_TRUE(processEventsUntil(catalogSettled, std::chrono::seconds(60)));
    expectScreenMatchesRender(preview, QStringLiteral("media-preview-list"));
    preview->close();
    EXPECT_TRUE(previewView->store().clips().empty());
    EXPECT_EQ(app->coordinator().window(AuxiliaryWindow::cameraPreview), nullptr);
    window->activateWindow();

    for (const QSize size : {QSize(1400, 1000), QSize(920, 680), QSize(1180, 820)}) {
        settleWindowSize(size);
        const QString stepName = QStringLiteral("resized-%1x%2").arg(size.width()).arg(size.height());
        expectScreenMatchesRender(window, stepName);
        expectSetupAreaFitsItsContent(stepName);
    }

    // A source that went away before it was chosen: the window's alert tells so.
    picker->answer(ScriptedFolderPicker::sourceRole, disk.path() / "pulled-card");
    click(view->dropSection()->sourceZone());
    ASSERT_TRUE(
        processEventsUntil([&] { return view->alertBox() != nullptr && view->alertBox()->isVisible(); }));
    QPointer<QMessageBox> alert = view->alertBox();
    ASSERT_TRUE(processEventsUntil(
        [&] { return alert->windowHandle() != nullptr && alert->windowHandle()->isExposed(); },
        std::chrono::seconds(30)));
    expectScreenMatchesRender(alert, QStringLiteral("alert"));
    click(alert->button(QMessageBox::Ok));
    ASSERT_TRUE(processEventsUntil([&] { return !app->model().isShowingAlert(); }));
    expectScreenMatchesRender(window, QStringLiteral("alert-dismissed"));

    // The source card's preflight details open and close in place.
    SourceStatusCard* statusCard = view->sourceSection()->statusCard();
    testsupport::dropFolder(app->model(), DropRole::source, makeCard(disk.makeFolder("B002_CARD"), 2, 1024));
    ASSERT_TRUE(processEventsUntil([&] { return app->model().preflightSummary().has_value(); }));
    ASSERT_TRUE(processEventsUntil([&] { return statusCard->isVisible(); }));
    click(statusCard->preflightHeader());
    ASSERT_TRUE(processEventsUntil([&] { return statusCard->isPreflightExpanded(); }));
    expectScreenMatchesRender(window, QStringLiteral("preflight-expanded"));

    // Inspect Copy opens its sheet over the window; Escape closes it.
    click(view->sourceSection()->inspectCopyButton());
    ASSERT_TRUE(processEventsUntil(
        [&] {
            return view->inspector() != nullptr && view->inspector()->windowHandle() != nullptr &&
                   view->inspector()->windowHandle()->isExposed() && !app->model().isInspectingCopy();
        },
        std::chrono::seconds(30)));
    QPointer<CopyInspectorView> sheet = view->inspector();
    expectScreenMatchesRender(sheet, QStringLiteral("inspect-copy"));
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(processEventsUntil([&] { return !app->model().isShowingCopyInspector(); }));
    expectScreenMatchesRender(window, QStringLiteral("inspect-copy-closed"));

    // A finished job whose source changed: the header offers its warning in the drawer.
    job->setSourceChanges({{"DCIM/A001C115.MOV", SourceFileChange::Kind::modified}});
    ASSERT_TRUE(processEventsUntil([&] { return view->queueSection()->warningsButton()->isVisible(); }));
    expectScreenMatchesRender(window, QStringLiteral("warnings-button"));
    click(view->queueSection()->warningsButton());
    WarningsDrawer* drawer = view->queueSection()->warningsDrawer();
    ASSERT_TRUE(processEventsUntil(
        [&] { return drawer->windowHandle() != nullptr && drawer->windowHandle()->isExposed(); },
        std::chrono::seconds(30)));
    expectScreenMatchesRender(drawer, QStringLiteral("warnings-drawer"));
    QTest::keyClick(drawer, Qt::Key_Escape);
    ASSERT_TRUE(processEventsUntil([&] { return !view->queueSection()->isWarningsDrawerPresented(); }));
    expectScreenMatchesRender(window, QStringLiteral("warnings-drawer-closed"));
    EXPECT_EQ(DoublePaintWarnings::count(), 0) << "QPainter warnings were logged along the road";
}

// The window at its smallest, usual and a large size, in each state the setup and the queue can be in.
TEST_F(MainWindowOnScreen, NoSectionCoversAnotherAtAnySizeOrState) {
    const auto card = makeCard(disk.makeFolder("C001_CARD"), 2, 64 * 1024);
    const auto primary = disk.makeFolder("SSD_Layout");
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"empty-queue",
         [&] {
             testsupport::dropFolder(app->model(), DropRole::source, card);
             testsupport::dropFolder(app->model(), DropRole::destination, primary);
             ASSERT_TRUE(processEventsUntil([&] { return app->model().preflightSummary().has_value(); }));
         }},
        {"preflight-expanded",
         [&] {
             click(view->sourceSection()->statusCard()->preflightHeader());
         }},
        {"date-label-naming",
         [&] {
             app->model().setNamingMode(FolderNamingMode::cameraRoll);
         }},
        {"one-job",
         [&] {
             app->model().setNamingMode(FolderNamingMode::manual);
             app->model().setFolderNameInput("CAM1");
             ASSERT_TRUE(processEventsUntil(
                 [&] { return view->sourceSection()->calloutForm() == ReadyToAddCalloutForm::ready; }));
             click(view->sourceSection()->addToBatchButton());
             ASSERT_TRUE(processEventsUntil([&] { return view->queueSection()->rows().size() == 1; }));
         }},
        {"row-expanded",
         [&] {
             ASSERT_EQ(view->queueSection()->rows().size(), 1u);
             click(view->queueSection()->rows().front()->expandButton());
             ASSERT_TRUE(
                 processEventsUntil([&] { return view->queueSection()->rows().front()->isExpanded(); }));
         }},
    };
    for (const Step& step : steps) {
        step.act();
        ASSERT_FALSE(HasFatalFailure()) << step.name;
        for (const QSize size : {QSize(920, 680), QSize(1180, 820), QSize(1500, 1100)}) {
            settleWindowSize(size);
            const QString name =
                QStringLiteral("%1-%2x%3").arg(QLatin1String(step.name)).arg(size.width()).arg(size.height());
            expectScreenMatchesRender(window, name);
            expectSectionsApart(name);
            expectSetupAreaFitsItsContent(name);
            expectTabbedNamingFieldInView(name);
        }
    }
}

} // namespace
} // namespace brimvale
