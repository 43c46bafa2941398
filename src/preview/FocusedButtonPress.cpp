/*
 * Turns an unmodified Return or Enter into a click on the enabled button that has the focus inside
 * the given root, and reports whether it did.
 */
#include "preview/FocusedButtonPress.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

namespace brimvale {

bool pressFocusedButton(const QWidget& root, const QKeyEvent& event) {
    // The keypad's Enter carries KeypadModifier, so that one is masked out.
    if ((event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) ||
        (event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }
    auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    if (button == nullptr || !root.isAncestorOf(button) || !button->isEnabled()) {
        return false;
    }
    button->click();
    return true;
}

} // namespace brimvale
