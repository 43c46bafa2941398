#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

namespace brimvale {

// Hiding or disabling the focused control makes Qt hand focus to the next control in the Tab chain,
// which may be a destructive one (Stop, the trash) or one far away. Held around a redraw of `scope`:
// when the control inside `scope` that had focus can no longer take it, focus goes to what `fallback`
// names for it instead.
class FocusKeeper final {
public:
    using Fallback = std::function<QWidget*(QWidget* lost)>;

    FocusKeeper(QWidget* scope, Fallback fallback);
    ~FocusKeeper();
    FocusKeeper(const FocusKeeper&) = delete;
    FocusKeeper& operator=(const FocusKeeper&) = delete;

    // Whether `widget` is shown and enabled, so focus may stay on it or move to it.
    static bool canHoldFocus(const QWidget* widget);

private:
    QPointer<QWidget> scope_;
    QPointer<QWidget> focused_;
    Fallback fallback_;
};

} // namespace brimvale
