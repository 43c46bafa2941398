/*
 * Remembers at construction which control inside the scope had focus, and at destruction moves
 * focus to the fallback's choice if that control can no longer hold it.
 */
#include "ui/behaviour/FocusKeeper.h"

namespace brimvale {

FocusKeeper::FocusKeeper(QWidget* scope, Fallback fallback) : scope_(scope), fallback_(std::move(fallback)) {
    // The window's own focus widget: it is kept while the window is inactive too.
    QWidget* focused = scope != nullptr ? scope->window()->focusWidget() : nullptr;
    if (focused != nullptr && (focused == scope || scope->isAncestorOf(focused))) {
        focused_ = focused;
    }
}

FocusKeeper::~FocusKeeper() {
    // A control deleted in the meantime reads as null through its QPointer, and focus is then left
    // alone.
    if (focused_ == nullptr || scope_ == nullptr || canHoldFocus(focused_)) {
        return;
    }
    QWidget* target = fallback_ ? fallback_(focused_) : nullptr;
    if (target != nullptr && canHoldFocus(target)) {
        target->setFocus(Qt::OtherFocusReason);
    }
}

bool FocusKeeper::canHoldFocus(const QWidget* widget) {
    return widget != nullptr && widget->isVisible() && widget->isEnabled();
}

} // namespace brimvale
