#pragma once

#include "support/EventLoop.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QWidget>

namespace brimvale::testsupport {

// Does what a screen reader's "Toggle" does over the accessibility bus: the control's own accessible
// toggle action, which toggles the button without clicking it. False when the control has no such action.
inline bool toggleAsAssistiveTool(QWidget* control) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(control);
    QAccessibleActionInterface* actions = node != nullptr ? node->actionInterface() : nullptr;
    if (actions == nullptr || !actions->actionNames().contains(QAccessibleActionInterface::toggleAction())) {
        return false;
    }
    actions->doAction(QAccessibleActionInterface::toggleAction());
    drainPostedEvents();
    return true;
}

} // namespace brimvale::testsupport
