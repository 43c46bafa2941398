/*
 * Tests the lifetime of the auxiliary windows a WindowCoordinator manages: when one may open, that
 * at most one of each kind is held, and that a closed one is forgotten before it is deleted. The
 * fixture replaces the Media Preview content with a counted label, while a separate test uses the
 * real view and its store. Closing and deleting are separate steps throughout: the coordinator's
 * answer changes at close, and the QPointers turn null once deleteClosedWindows has run. Window
 * sizes are checked both on real windows and through clampedToScreen alone.
 */
#include "app/WindowCoordinator.h"

#include "app/AboutWindow.h"
#include "app/HelpWindow.h"
#include "app/PreferencesWindow.h"
#include "app/ShellTestSupport.h"
#include "preview/CameraCardPreviewView.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace brimvale {
namespace {

using testing::ModelOnTempFolders;

// Looks only at direct children, so the view must be the window's own content and not something
// nested deeper. A null window or content of another type gives null, which lets a test fail
// without dereferencing it.
template <class View> View* contentOf(const ManagedWindow* window) {
    return window == nullptr ? nullptr : window->findChild<View*>(QString(), Qt::FindDirectChildrenOnly);
}

// A stand-in for the Media Preview window's content, which has no view of its own yet.
struct PreviewStandIn {
    // Counts how often content was created, which shows whether a window was rebuilt or reused.
    int built = 0;
    WindowCoordinator::CameraPreviewContent content() {
        // Captures this object, so it must outlive any coordinator holding the function.
        return [this](AppModel&) {
            ++built;
            return new QLabel(QStringLiteral("preview"));
        };
    }
};

class Coordinator : public ::testing::Test {
protected:
    ModelOnTempFolders folders;
    AppModel model{folders.environment()};
    PreviewStandIn preview;
    WindowCoordinator coordinator;

    void SetUp() override { coordinator.setCameraPreviewContent(preview.content()); }
};

constexpr AuxiliaryWindow allKinds[] = {AuxiliaryWindow::about, AuxiliaryWindow::preferences,
                                        AuxiliaryWindow::help, AuxiliaryWindow::cameraPreview};

TEST_F(Coordinator, OnlyAboutOpensBeforeTheModelIsHandedOver) {
    for (const AuxiliaryWindow kind : allKinds) {
        coordinator.show(kind);
    }
    EXPECT_NE(coordinator.window(AuxiliaryWindow::about), nullptr);
    EXPECT_EQ(coordinator.window(AuxiliaryWindow::preferences), nullptr);
    EXPECT_EQ(coordinator.window(AuxiliaryWindow::help), nullptr);
    EXPECT_EQ(coordinator.window(AuxiliaryWindow::cameraPreview), nullptr);
    // The content function must not even have run, so the preview was refused before anything was
    // built.
    EXPECT_EQ(preview.built, 0);

    coordinator.setModel(model);
    coordinator.showPreferences();
    coordinator.showHelp();
    coordinator.showCameraPreview();
    EXPECT_NE(contentOf<PreferencesView>(coordinator.window(AuxiliaryWindow::preferences)), nullptr);
    EXPECT_NE(contentOf<HelpView>(coordinator.window(AuxiliaryWindow::help)), nullptr);
    EXPECT_EQ(preview.built, 1);
    // About was opened before the handover and must still be there afterwards.
    EXPECT_NE(contentOf<AboutView>(coordinator.window(AuxiliaryWindow::about)), nullptr);
}

TEST_F(Coordinator, AnOpenWindowIsBroughtForwardNotOpenedAgain) {
    coordinator.setModel(model);
    for (const AuxiliaryWindow kind : allKinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        coordinator.show(kind);
        // A QPointer, so that a window destroyed and replaced on the second request would be
        // noticed.
        QPointer<ManagedWindow> first = coordinator.window(kind);
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->isVisible());
        // Moved, resized and minimised by the user: asking again keeps its place and size.
        first->resize(first->minimumSize());
        first->move(40, 30);
        // Read back after the move instead of assumed, since the window system may adjust the
        // position.
        const QRect placed = first->geometry();
        first->showMinimized();
        coordinator.show(kind);
        EXPECT_EQ(coordinator.window(kind), first.data());
        EXPECT_FALSE(first->isMinimized());
        EXPECT_TRUE(first->isVisible());
        EXPECT_EQ(first->geometry(), placed);
    }
    EXPECT_EQ(preview.built, 1);
    // All four are open at once, each once.
    int open = 0;
    // Opening the later kinds must not have closed the earlier ones.
    for (const AuxiliaryWindow kind : allKinds) {
        open += coordinator.window(kind) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(open, 4);
}

TEST_F(Coordinator, AClosedWindowIsForgottenAndTheNextOneIsNew) {
    coordinator.setModel(model);
    coordinator.showHelp();
    QPointer<ManagedWindow> first = coordinator.window(AuxiliaryWindow::help);
    ASSERT_TRUE(first);
    // Leaves traces on the first window, a changed set of expanded topics and a smaller size, that
    // would give it away if it were used again.
    contentOf<HelpView>(first)->toggle(QStringLiteral("reports"));
    first->resize(first->minimumSize());
    first->close();
    // Asked for again before the closed window is deleted: a new one, not the closing one.
    EXPECT_EQ(coordinator.window(AuxiliaryWindow::help), nullptr);
    coordinator.showHelp();
    ManagedWindow* second = coordinator.window(AuxiliaryWindow::help);
    ASSERT_NE(second, nullptr);
    // The closed window has not been deleted yet, so its address cannot have been given to the new
    // one.
    EXPECT_NE(second, first.data());
    // The opening size of Help, not the smaller minimum the first window was left at.
    EXPECT_EQ(second->size(), QSize(760, 680));
    // Fresh view state: the default cards are expanded again.
    EXPECT_EQ(contentOf<HelpView>(second)->expandedTopics(),
              (std::set<QString>{QStringLiteral("quick-start"), QStringLiteral("batch-queue")}));
    testing::deleteClosedWindows();
    EXPECT_TRUE(first.isNull());
    // The late deletion of the first window must not clear the coordinator's entry for its
    // successor.
    EXPECT_EQ(coordinator.window(AuxiliaryWindow::help), second);
}

TEST_F(Coordinator, EachKindOpensWithItsTitleAndSizes) {
    struct Case {
        AuxiliaryWindow kind;
        QString title;
        QSize size;
        QSize minimum;
        bool fixedSize;
    };
    const Case cases[] = {
        {AuxiliaryWindow::about, QStringLiteral("About Brimvale"), {560, 620}, {560, 620}, true},
        {AuxiliaryWindow::preferences, QStringLiteral("Preferences"), {900, 680}, {760, 560}, false},
        {AuxiliaryWindow::help, QStringLiteral("Brimvale Help"), {760, 680}, {700, 640}, false},
        {AuxiliaryWindow::cameraPreview, QStringLiteral("Media Preview"), {1500, 940}, {1180, 820}, false},
    };
    coordinator.setModel(model);
    // No window asks for more than the screen offers.
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        // Takes the smaller value for each side. On an 800 by 800 screen the preview's 1500 by 940
        // opening size and its 1180 by 820 minimum would both become 800 by 800.
        const QSize size = c.size.boundedTo(screen);
        const QSize minimum = c.minimum.boundedTo(screen);
        coordinator.show(c.kind);
        ManagedWindow* window = coordinator.window(c.kind);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), c.title);
        EXPECT_EQ(window->size(), size);
        EXPECT_EQ(window->minimumSize(), minimum);
        // A fixed window has its maximum equal to its size; a resizable one must allow more.
        EXPECT_EQ(window->maximumSize() == size, c.fixedSize);
        // Growing by 200 each way changes only the resizable windows. Shrinking below the minimum
        // stops at the minimum for all of them, and for About that is its only size.
        window->resize(size + QSize(200, 200));
        EXPECT_EQ(window->size() == size, c.fixedSize);
        window->resize(minimum - QSize(100, 100));
        EXPECT_EQ(window->size(), minimum);
    }
}

// Each window is named by its title for assistive tools, and Ctrl+W closes it.
TEST_F(Coordinator, EachWindowIsNamedByItsTitleAndClosesWithCtrlW) {
    coordinator.setModel(model);
    for (const AuxiliaryWindow kind : allKinds) {
        coordinator.show(kind);
        QPointer<ManagedWindow> window = coordinator.window(kind);
        ASSERT_TRUE(window);
        SCOPED_TRACE(window->windowTitle().toStdString());
        EXPECT_EQ(window->accessibleName(), auxiliaryWindowLayout(kind).title);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(window);
        EXPECT_EQ(node->role(), QAccessible::Window);
        EXPECT_EQ(node->text(QAccessible::Name), auxiliaryWindowLayout(kind).title);
        // Qt matches a window's shortcuts only while it is active, and activation can arrive
        // later, so the key is not sent before that.
        window->activateWindow();
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return window->isActiveWindow(); },
                                                    std::chrono::seconds(30)));
        QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
        // Forgotten as soon as it closes, before the deferred deletion below has run.
        EXPECT_EQ(coordinator.window(kind), nullptr);
        testing::deleteClosedWindows();
        EXPECT_TRUE(window.isNull());
    }
}

TEST(WindowSizes, AreClampedToTheAvailableScreen) {
    struct Case {
        QSize wanted;
        QSize available;
        QSize result;
    };
    // Width and height are limited separately: on 1366 by 700 the width of 1180 fits and stays,
    // while the height drops from 820 to 700. A default QSize is minus one each way, so taking the
    // smaller value there would give an unusable size.
    const Case cases[] = {
        {{1180, 820}, {1920, 1080}, {1180, 820}},
        {{1180, 820}, {1024, 768}, {1024, 768}},
        {{1180, 820}, {1366, 700}, {1180, 700}},
        {{1180, 820}, {1000, 900}, {1000, 820}},
        // An unknown screen leaves the size alone.
        {{1180, 820}, QSize(), {1180, 820}},
        {{1180, 820}, {0, 0}, {1180, 820}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clampedToScreen(c.wanted, c.available), c.result)
            << c.available.width() << "x" << c.available.height();
    }
}

// The real Media Preview window: asking again for the source it shows brings it forward without a
// reload; closing it shuts its store down; the next one starts with a new, empty store.
TEST(MediaPreviewWindow, IsReusedForItsSourceAndShutsItsStoreDownWhenClosed) {
    ModelOnTempFolders folders;
    AppModel model(folders.environment());
    // No preview content is set here, so the coordinator builds its own.
    WindowCoordinator coordinator;
    coordinator.setModel(model);
    const auto card = folders.disk.makeFolder("A001_CARD");
    folders.disk.makeFile("A001_CARD/DCIM/A001C001.MOV", 64);
    // The source is set on the model before the window opens, and the view's store must pick it up
    // from there.
    model.setCameraPreviewSourceURL(card);
    coordinator.showCameraPreview();
    QPointer<ManagedWindow> window = coordinator.window(AuxiliaryWindow::cameraPreview);
    ASSERT_TRUE(window);
    auto* view = window->findChild<CameraCardPreviewView*>();
    ASSERT_NE(view, nullptr);
    // Still read after close(), but not after deleteClosedWindows(), because the view it came from
    // goes with the window.
    CameraCardPreviewStore& store = view->store();
    EXPECT_EQ(store.sourceURL(), card);
    // Loading finishes later, through events. The clip count and the token are only worth
    // comparing once it is done.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !store.isLoading(); }));
    ASSERT_EQ(store.clips().size(), 1u);
    const auto token = store.loadToken();

    window->showMinimized();
    model.setCameraPreviewSourceURL(card);
    coordinator.showCameraPreview();
    EXPECT_EQ(coordinator.window(AuxiliaryWindow::cameraPreview), window.data());
    EXPECT_FALSE(window->isMinimized());
    // An unchanged token shows that no new load began; the clip count alone would look the same
    // after a reload.
    EXPECT_EQ(store.loadToken(), token);
    EXPECT_EQ(store.clips().size(), 1u);

    // List differs from the grid a new store starts with, so the later check would reveal a layout
    // carried over.
    store.setLayoutMode(CameraPreviewLayoutMode::list);
    window->close();
    // Closing moves the token on by exactly one and empties the store at once, while the window
    // still waits to be deleted.
    EXPECT_EQ(store.loadToken(), token + 1);
    EXPECT_TRUE(store.clips().empty());
    EXPECT_FALSE(store.sourceURL());
    testing::deleteClosedWindows();
    EXPECT_TRUE(window.isNull());

    coordinator.showCameraPreview();
    ManagedWindow* next = coordinator.window(AuxiliaryWindow::cameraPreview);
    ASSERT_NE(next, nullptr);
    auto* fresh = next->findChild<CameraCardPreviewView*>();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->store().layoutMode(), CameraPreviewLayoutMode::grid);
    // Closing cleared the store's source but not the model's, so the next window starts on the
    // same card.
    EXPECT_EQ(fresh->store().sourceURL(), card);
}

TEST_F(Coordinator, WindowsStillOpenCloseWithTheCoordinator) {
    // Declared outside the inner scope so it can be checked after the coordinator is gone. About
    // needs no model, so none is handed over.
    QPointer<ManagedWindow> about;
    {
        WindowCoordinator scoped;
        scoped.showAbout();
        about = scoped.window(AuxiliaryWindow::about);
        ASSERT_TRUE(about);
    }
    // Null without a call to deleteClosedWindows(), so the window must already be gone when the
    // coordinator's destruction ends.
    EXPECT_TRUE(about.isNull());
}

} // namespace
} // namespace brimvale
