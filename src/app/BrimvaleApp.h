#pragma once

#include "app/WindowCoordinator.h"
#include "model/AppModel.h"
#include "platform/QuitWatchdog.h"

#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QApplication;
class QMainWindow;
class QObject;
class QWidget;

namespace brimvale {

class ContentView;

namespace platform {
class PortalMotionSetting;
}
class TerminationSignals;

// The application object: owns the one AppModel for the life of the process and opens the main windows
// showing it. Closing the last window (main, Help, About, Preferences or Media Preview) quits while
// nothing copies; while copies run the process
// keeps them and its queue, says so in a desktop notification, and quits once that work is over unless
// a window was shown again.
class BrimvaleApp final {
public:
    explicit BrimvaleApp(AppModel::Environment environment = defaultEnvironment());
    ~BrimvaleApp();

    BrimvaleApp(const BrimvaleApp&) = delete;
    BrimvaleApp& operator=(const BrimvaleApp&) = delete;

    // The environment of the running application: the user's settings, the desktop's folder chooser and
    // the PDF report writer.
    static AppModel::Environment defaultEnvironment();
    // Application name, icon and the dark look of every window. Call once after QApplication exists.
    static void prepareApplication(QApplication& application);

    AppModel& model() { return *model_; }
    WindowCoordinator& coordinator() { return coordinator_; }
    // A new main window titled "Brimvale", at least 920 × 680, whose content is ContentView, with the
    // menu bar; opening it hands the model to the window coordinator.
    QMainWindow* openMainWindow();
    // Brings a main window to the front, opening one when none is open (another launch asked for it).
    void showMainWindow();
    // While copies run, asks in a message box over `parent` whether to stop them; quits when confirmed
    // or when nothing copies. Returns whether the application quits.
    bool requestQuit(QWidget* parent);

    // A batch is under way, copies or an ejection run, or a job waits for its drive.
    bool isBusy() const;

    // Takes the reduce-motion choice from the desktop's settings portal from now on, following its
    // changes; `busAddress`: a session bus at that address instead of the user's.
    void followDesktopMotionSetting(std::optional<QString> busAddress = std::nullopt);
    // SIGTERM and SIGINT quit from now on as a confirmed Quit does: without asking, stopping copies,
    // closing every window and removing what they made in the temporary folder. Past the quit's grace
    // the process ends, even while the window's thread is stuck.
    void quitOnTerminationSignals();

private:
    void mainWindowClosed(QObject* gone);
    void quitWhenNoWindowIsLeft();
    void quit();

    // Declared first, so that it goes last: the process ends even while the window's thread is stuck in
    // the quit.
    platform::QuitWatchdog quitWatchdog_;
    std::unique_ptr<AppModel> model_;
    // Declared after the model: its windows close before the model goes.
    WindowCoordinator coordinator_;
    struct OpenWindow {
        // Compared while the window is being destroyed, when it is no longer a QMainWindow.
        QObject* identity = nullptr;
        QPointer<QMainWindow> window;
    };
    std::vector<OpenWindow> windows_;
    // Every main window was closed while copies ran.
    bool inBackground_ = false;
    // The application is going: its windows close because it quits, not to leave copies running.
    bool quitting_ = false;
    std::unique_ptr<platform::PortalMotionSetting> motionSetting_;
    std::unique_ptr<TerminationSignals> terminationSignals_;
};

// The ContentView of a main window.
ContentView* contentViewOf(QMainWindow* window);

} // namespace brimvale
