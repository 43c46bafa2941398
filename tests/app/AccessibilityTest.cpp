#include "app/ShellTestSupport.h"
#include "app/WindowCoordinator.h"

#include <QAccessible>
#include <QWidget>
#include <gtest/gtest.h>

namespace brimvale {
namespace {

using testing::ModelOnTempFolders;

// Every control a keyboard can reach in the shell's windows carries a name a screen reader reads.
TEST(ShellAccessibility, EveryReachableControlHasAName) {
    ModelOnTempFolders folders;
    AppModel model(folders.environment());
    WindowCoordinator coordinator;
    coordinator.setModel(model);
    for (const AuxiliaryWindow kind : {AuxiliaryWindow::about, AuxiliaryWindow::preferences,
                                       AuxiliaryWindow::help, AuxiliaryWindow::cameraPreview}) {
        coordinator.show(kind);
        ManagedWindow* window = coordinator.window(kind);
        ASSERT_NE(window, nullptr);
        SCOPED_TRACE(window->windowTitle().toStdString());
        int reachable = 0;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(window) || (widget->focusPolicy() & Qt::TabFocus) == 0) {
                continue;
            }
            ++reachable;
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(node, nullptr);
            EXPECT_FALSE(node->text(QAccessible::Name).isEmpty()) << widget->metaObject()->className();
        }
        EXPECT_GT(reachable, 0);
    }
}

} // namespace
} // namespace brimvale
