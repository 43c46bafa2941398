/*
 * Checks the menu bar that installMenuBar puts on a main window: how items are grouped, named and
 * enabled, and what triggering them does. A single table of expected items drives the layout and
 * enabling tests. Triggered items are judged by the window the coordinator then holds or by what
 * the fixture's callbacks recorded. The last test goes through BrimvaleApp instead, to see that
 * opening a main window connects the same pieces and that they outlive that window.
 */
#include "app/MenuCommands.h"

#include "app/BrimvaleApp.h"
#include "app/ShellTestSupport.h"
#include "app/WindowCoordinator.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <gtest/gtest.h>
#include <memory>

namespace brimvale {
namespace {

using testing::ModelOnTempFolders;

struct Item {
    QString menu;
    QString title;
    // Empty means the item must have no shortcut at all, since the comparison is for equality.
    QKeySequence shortcut;
    // Whether it waits for the model to be handed over.
    bool needsModel;
};

const std::vector<Item>& items() {
    // Built on the first call and shared after that. Full Screen takes the platform's own standard
    // key, so the expected shortcut changes with the platform, while the others are spelled out.
    static const std::vector<Item> table{
        {QStringLiteral("File"), QStringLiteral("New Window"), QKeySequence(QStringLiteral("Ctrl+N")), false},
        {QStringLiteral("File"), QStringLiteral("Close Window"), QKeySequence(QStringLiteral("Ctrl+W")),
         false},
        {QStringLiteral("File"), QStringLiteral("Quit Brimvale"), QKeySequence(QStringLiteral("Ctrl+Q")),
         false},
        {QStringLiteral("Edit"), QStringLiteral("Preferences\u2026"), QKeySequence(QStringLiteral("Ctrl+,")),
         true},
        {QStringLiteral("View"), QStringLiteral("Full Screen"), QKeySequence(QKeySequence::FullScreen),
         false},
        {QStringLiteral("Window"), QStringLiteral("Minimize"), QKeySequence(QStringLiteral("Ctrl+M")), false},
        {QStringLiteral("Window"), QStringLiteral("Maximize"), QKeySequence(), false},
        {QStringLiteral("Help"), QStringLiteral("Brimvale Help"), QKeySequence(QStringLiteral("F1")), true},
        {QStringLiteral("Help"), QStringLiteral("About Brimvale"), QKeySequence(), false},
    };
    return table;
}

// The names a screen reader reads for the bar's menus and for each menu's items.
QStringList accessibleNames(QWidget* widget) {
    QStringList names;
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
    // A widget without an accessible interface gives an empty list. Nameless children are left
    // out, so the result can be compared directly with a list of titles.
    for (int index = 0; node != nullptr && index < node->childCount(); ++index) {
        const QString name = node->child(index)->text(QAccessible::Name);
        if (!name.isEmpty()) {
            names << name;
        }
    }
    return names;
}

// The coordinator starts without a model, so each test decides when to hand it over. Members are
// destroyed in reverse order: the window and its menu go before the coordinator and model they act
// on.
class Menus : public ::testing::Test {
protected:
    ModelOnTempFolders folders;
    AppModel model{folders.environment()};
    WindowCoordinator coordinator;
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    int newWindows = 0;
    // Starts null, so a Quit that never reached the callback cannot match the window.
    QPointer<QMainWindow> quitFrom;

    void SetUp() override {
        installMenuBar(*window, coordinator,
                       {[this] { ++newWindows; },
                        [this](QMainWindow* from) {
                            quitFrom = from;
                        }});
    }
};

TEST_F(Menus, TheBarGroupsTheCommandsWithTheirShortcutsAndNames) {
    QMenuBar* bar = window->menuBar();
    QStringList menus;
    for (QAction* top : bar->actions()) {
        // Drops the mnemonic mark, so "&File" would compare as "File". It edits the returned copy,
        // not the action's own text.
        menus << top->text().remove(QLatin1Char('&'));
    }
    EXPECT_EQ(menus, (QStringList{"File", "Edit", "View", "Window", "Help"}));
    EXPECT_EQ(accessibleNames(bar), menus);
    for (const Item& item : items()) {
        SCOPED_TRACE(item.title.toStdString());
        QAction* menu = menuAction(*window, item.menu);
        QAction* action = menuAction(*window, item.title);
        // Both pointers are dereferenced next, so a title that is not found ends the test here.
        ASSERT_TRUE(menu != nullptr && action != nullptr);
        EXPECT_TRUE(menu->menu()->actions().contains(action));
        EXPECT_EQ(action->shortcut(), item.shortcut);
        EXPECT_TRUE(accessibleNames(menu->menu()).contains(item.title));
    }
}

TEST_F(Menus, EnabledItemsFollowTheModelHandOver) {
    // The pass without the model has to come first. The menu is not installed again in between, so
    // the existing actions must change when the coordinator receives the model: Preferences goes
    // from disabled to enabled, New Window is enabled in both passes.
    for (const bool handedOver : {false, true}) {
        if (handedOver) {
            coordinator.setModel(model);
        }
        for (const Item& item : items()) {
            SCOPED_TRACE(item.title.toStdString() + (handedOver ? " with the model" : " without the model"));
            EXPECT_EQ(menuAction(*window, item.title)->isEnabled(), handedOver || !item.needsModel);
        }
    }
}

TEST_F(Menus, ItemsOpenTheirWindowsOnceAndReachTheApplication) {
    coordinator.setModel(model);
    const struct {
        QString item;
        AuxiliaryWindow kind;
    } opened[] = {
        {QStringLiteral("Preferences\u2026"), AuxiliaryWindow::preferences},
        {QStringLiteral("Brimvale Help"), AuxiliaryWindow::help},
        {QStringLiteral("About Brimvale"), AuxiliaryWindow::about},
    };
    for (const auto& c : opened) {
        SCOPED_TRACE(c.item.toStdString());
        // Triggered twice: the first must open a window, the second must leave the coordinator
        // holding that same one.
        menuAction(*window, c.item)->trigger();
        ManagedWindow* first = coordinator.window(c.kind);
        ASSERT_NE(first, nullptr);
        menuAction(*window, c.item)->trigger();
        EXPECT_EQ(coordinator.window(c.kind), first);
    }
    menuAction(*window, QStringLiteral("New Window"))->trigger();
    EXPECT_EQ(newWindows, 1);
    menuAction(*window, QStringLiteral("Quit Brimvale"))->trigger();
    // The callback must receive the window whose menu was used, not just any call.
    EXPECT_EQ(quitFrom.data(), window.get());
}

TEST(MainWindowMenus, OpeningAMainWindowHandsTheModelOverAndGivesItTheMenu) {
    ModelOnTempFolders folders;
    BrimvaleApp app(folders.environment());
    // Constructing the application does not hand the model over; opening the first main window
    // does.
    EXPECT_EQ(app.coordinator().model(), nullptr);
    QPointer<QMainWindow> first = app.openMainWindow();
    ASSERT_TRUE(first);
    EXPECT_EQ(app.coordinator().model(), &app.model());
    menuAction(*first, QStringLiteral("New Window"))->trigger();
    QList<QMainWindow*> windows;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // Visible main windows only, since the top-level list can also hold menus and hidden
        // widgets. Two are expected: the one opened directly and the one from New Window.
        if (auto* main = qobject_cast<QMainWindow*>(top); main != nullptr && main->isVisible()) {
            windows << main;
        }
    }
    ASSERT_EQ(windows.size(), 2);
    // After every main window has closed, the menu's windows still open on the same model.
    for (QMainWindow* main : windows) {
        main->close();
    }
    // Closing only posts the deletion, and no event loop runs here to deliver it.
    testing::deleteClosedWindows();
    EXPECT_TRUE(first.isNull());
    app.coordinator().showPreferences();
    EXPECT_NE(app.coordinator().window(AuxiliaryWindow::preferences), nullptr);
}

} // namespace
} // namespace brimvale
