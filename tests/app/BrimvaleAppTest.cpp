/*
 * Starts the application object on scratch settings and checks that two main windows show one and
 * the same model. The fixture takes the application's default environment and points its
 * preferences, mount table and notification bus away from the user's own. A source folder dropped
 * into the model then has to reach the second window's text, and the choice has to outlive the
 * first window.
 */
#include "app/BrimvaleApp.h"

#include "model/desktop/NotificationPermission.h"
#include "support/DropFolder.h"
#include "support/TempDir.h"
#include "ui/ContentView.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <gtest/gtest.h>
#include <unistd.h>

namespace brimvale {
namespace {

class StartUp : public ::testing::Test {
protected:
    testsupport::TempDir scratch;
    // Must stay below scratch: members are initialised in order of declaration, and this reference
    // is bound through it.
    const std::filesystem::path& folder = scratch.path();

    AppModel::Environment environment() {
        AppModel::Environment environment = BrimvaleApp::defaultEnvironment();
        environment.preferences = std::make_shared<PreferencesStore>(folder / "settings.ini");
        std::filesystem::create_directories(folder / "mounts");
        environment.mounts.mountInfoFile = folder / "settings.ini.mountinfo";
        environment.mounts.mountRoots = {folder / "mounts"};
        environment.notificationPermission = std::make_shared<DBusNotificationPermission>(
            QStringLiteral("unix:path=/nonexistent/brimvale-test-bus"));
        return environment;
    }
};

TEST_F(StartUp, MainWindowsShowTheOneModel) {
    BrimvaleApp app(environment());
    EXPECT_NE(BrimvaleApp::defaultEnvironment().folderPicker, nullptr);
    QPointer<QMainWindow> first = app.openMainWindow();
    QPointer<QMainWindow> second = app.openMainWindow();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Brimvale"));
    EXPECT_EQ(first->minimumSize(), QSize(920, 680));
    ContentView* firstView = contentViewOf(first);
    ContentView* secondView = contentViewOf(second);
    ASSERT_TRUE(firstView != nullptr && secondView != nullptr);
    EXPECT_EQ(&firstView->model(), &app.model());
    EXPECT_EQ(&secondView->model(), &app.model());

    // A change made in the model shows in every window.
    std::filesystem::create_directories(folder / "CARD");
    testsupport::dropFolder(app.model(), DropRole::source, folder / "CARD");
    QCoreApplication::processEvents();
    EXPECT_EQ(secondView->dropSection()->sourceZoneText(),
              QString::fromStdString((folder / "CARD").string()));

    first->close();
    // No event loop is running, so a deletion posted by close() would stay pending; sending the
    // DeferredDelete events by hand carries it out before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(app.model().selectedSourceURL(), folder / "CARD");
    delete second.data();
}

} // namespace
} // namespace brimvale
