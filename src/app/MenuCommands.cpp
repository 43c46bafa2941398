/*
 * Builds a main window's menu bar and finds items in it again by title. Each action is connected
 * either to the window itself, to the coordinator, or to a handler the caller passed in, so the
 * menu code holds no application state of its own. Two items also follow the coordinator's model,
 * once while the bar is built and again on each modelChanged. The lookup walks the finished bar
 * one level deep and compares titles with their ampersands removed.
 */
#include "app/MenuCommands.h"

#include "app/WindowCoordinator.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace brimvale {

namespace {

// The text is taken by value, so the action keeps its own marks. Every ampersand goes: "&File"
// becomes "File".
QString withoutMnemonics(QString text) {
    return text.remove(QLatin1Char('&'));
}

// Without a shortcut argument the key sequence is empty, which leaves the action with no shortcut.
// The title doubles as the object name.
QAction* addItem(QMenu* menu, const QString& title, const QKeySequence& shortcut = {}) {
    QAction* action = menu->addAction(title);
    action->setShortcut(shortcut);
    action->setObjectName(title);
    return action;
}

} // namespace

void installMenuBar(QMainWindow& window, WindowCoordinator& coordinator, MenuHandlers handlers) {
    QMenuBar* bar = window.menuBar();
    bar->setAccessibleName(QStringLiteral("Menu bar"));

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    QAction* newWindow = addItem(file, QStringLiteral("New Window"), QKeySequence::New);
    // The handler is copied into the lambda because `handlers` ends with this function, while the
    // action can fire much later. An empty handler makes the item do nothing.
    QObject::connect(newWindow, &QAction::triggered, &window, [open = handlers.newWindow] {
        if (open) {
            open();
        }
    });
    QAction* close = addItem(file, QStringLiteral("Close Window"), QKeySequence(Qt::CTRL | Qt::Key_W));
    QObject::connect(close, &QAction::triggered, &window, &QWidget::close);
    file->addSeparator();
    QAction* quit = addItem(file, QStringLiteral("Quit Brimvale"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    QObject::connect(quit, &QAction::triggered, &window, [&window, leave = handlers.quit] {
        if (leave) {
            leave(&window);
        }
    });

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    // The desktop's standard key for settings is empty here; Ctrl+, is the usual one.
    QAction* preferences =
        addItem(edit, QStringLiteral("Preferences\u2026"), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    preferences->setMenuRole(QAction::PreferencesRole);
    QObject::connect(preferences, &QAction::triggered, &coordinator, &WindowCoordinator::showPreferences);

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    QAction* fullScreen = addItem(view, QStringLiteral("Full Screen"), QKeySequence::FullScreen);
    fullScreen->setCheckable(true);
    // `triggered` comes from activating the item, not from setChecked(), so syncing the check mark
    // below does not change the window state. Only the full-screen bit is set or cleared, so a
    // maximized window keeps its maximized bit.
    QObject::connect(fullScreen, &QAction::triggered, &window, [&window](bool on) {
        window.setWindowState(on ? window.windowState() | Qt::WindowFullScreen
                                 : window.windowState() & ~Qt::WindowFullScreen);
    });
    // The window can enter or leave full screen without this item, so the check mark is read from
    // the window each time the menu opens.
    QObject::connect(view, &QMenu::aboutToShow, &window,
                     [&window, fullScreen] { fullScreen->setChecked(window.isFullScreen()); });

    QMenu* windows = bar->addMenu(QStringLiteral("&Window"));
    QAction* minimize = addItem(windows, QStringLiteral("Minimize"), QKeySequence(Qt::CTRL | Qt::Key_M));
    QObject::connect(minimize, &QAction::triggered, &window, &QWidget::showMinimized);
    QAction* maximize = addItem(windows, QStringLiteral("Maximize"));
    QObject::connect(maximize, &QAction::triggered, &window, [&window] {
        if (window.isMaximized()) {
            window.showNormal();
        } else {
            window.showMaximized();
        }
    });

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    QAction* helpItem = addItem(help, QStringLiteral("Brimvale Help"), QKeySequence(Qt::Key_F1));
    QObject::connect(helpItem, &QAction::triggered, &coordinator, &WindowCoordinator::showHelp);
    help->addSeparator();
    QAction* about = addItem(help, QStringLiteral("About Brimvale"));
    about->setMenuRole(QAction::AboutRole);
    QObject::connect(about, &QAction::triggered, &coordinator, &WindowCoordinator::showAbout);

    // Windows that show the model cannot open before it is handed over, so their items wait for it.
    const auto followModel = [&coordinator, preferences, helpItem] {
        const bool hasModel = coordinator.model() != nullptr;
        preferences->setEnabled(hasModel);
        helpItem->setEnabled(hasModel);
    };
    QObject::connect(&coordinator, &WindowCoordinator::modelChanged, &window, followModel);
    // The model may already be there, in which case no signal would come to enable the items;
    // without one, this call disables them.
    followModel();
}

QAction* menuAction(const QMainWindow& window, const QString& title) {
    const QMenuBar* bar = window.findChild<QMenuBar*>();
    if (bar == nullptr) {
        return nullptr;
    }
    // A menu's own title is tested before its items, and the first match in bar order wins:
    // "Window" gives the top-level action, "Minimize" the item inside it. Items of nested submenus
    // are not searched.
    for (QAction* top : bar->actions()) {
        if (withoutMnemonics(top->text()) == title) {
            return top;
        }
        if (top->menu() == nullptr) {
            continue;
        }
        for (QAction* item : top->menu()->actions()) {
            if (!item->isSeparator() && withoutMnemonics(item->text()) == title) {
                return item;
            }
        }
    }
    return nullptr;
}

} // namespace brimvale
