#pragma once

#include <QString>
#include <functional>

class QAction;
class QMainWindow;

namespace brimvale {

class WindowCoordinator;

// What the menu asks of the application.
struct MenuHandlers {
    // Opens another main window on the same model.
    std::function<void()> newWindow;
    // Quits, asking first from `window` when that is needed.
    std::function<void(QMainWindow* window)> quit;
};

// Gives a main window its menu bar: File, Edit, View, Window and Help. "Preferences…" and "Brimvale
// Help" are enabled once the coordinator has the model; "About Brimvale" always is.
void installMenuBar(QMainWindow& window, WindowCoordinator& coordinator, MenuHandlers handlers);

// A menu item of the window's menu bar by its title (without mnemonic marks); null when there is none.
QAction* menuAction(const QMainWindow& window, const QString& title);

} // namespace brimvale
