#pragma once

#include "app/WindowCoordinator.h"
#include "model/AppModel.h"

#include <QPointer>
#include <memory>

class QApplication;
class QMainWindow;
class QWidget;

namespace brimvale {

class ContentView;

// The application object: owns the one AppModel for the life of the process and opens the main window
// showing it.
class BrimvaleApp final {
public:
    explicit BrimvaleApp(AppModel::Environment environment = defaultEnvironment());
    ~BrimvaleApp();

    BrimvaleApp(const BrimvaleApp&) = delete;
    BrimvaleApp& operator=(const BrimvaleApp&) = delete;

    // The environment of the running application: the user's settings and the desktop's folder chooser.
    static AppModel::Environment defaultEnvironment();
    // Application name, icon and the dark look of every window. Call once after QApplication exists.
    static void prepareApplication(QApplication& application);

    AppModel& model() { return *model_; }
    WindowCoordinator& coordinator() { return coordinator_; }
    // A new main window titled "Brimvale", at least 920 × 680, whose content is ContentView, with the
    // menu bar; opening it hands the model to the window coordinator.
    QMainWindow* openMainWindow();

    // ---- Quit (stand-in: quits at once) ----
    // Quits the application; `parent` is where a question would be asked. Returns whether it quits.
    bool requestQuit(QWidget* parent);
    // ---- end of Quit ----

private:
    std::unique_ptr<AppModel> model_;
    // Declared after the model: its windows close before the model goes.
    WindowCoordinator coordinator_;
};

// The ContentView of a main window.
ContentView* contentViewOf(QMainWindow* window);

} // namespace brimvale
