#include "preview/WindowCloseObserver.h"

#include <QCloseEvent>
#include <QTimer>

namespace brimvale {

WindowCloseObserver::WindowCloseObserver(QWidget& widget) : QObject(&widget), widget_(widget) {
    widget_.installEventFilter(this);
    attach();
}

void WindowCloseObserver::attach() {
    QWidget* window = widget_.window();
    if (window == observed_) {
        return;
    }
    if (observed_ && observed_ != &widget_) {
        observed_->removeEventFilter(this);
    }
    observed_ = window;
    closeRequested_ = false;
    if (window != &widget_) {
        window->installEventFilter(this);
    }
}

bool WindowCloseObserver::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &widget_ && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
        attach();
    }
    if (watched == observed_) {
        switch (event->type()) {
        case QEvent::Close:
            // Whether the window accepts the close is known only once it has handled the event: an
            // accepted close hides it at once, before control returns to the event loop.
            closeRequested_ = true;
            QTimer::singleShot(0, this, [this] { closeRequested_ = false; });
            break;
        case QEvent::Hide:
            if (closeRequested_ && !event->spontaneous()) {
                closeRequested_ = false;
                emit windowWillClose();
            }
            break;
        case QEvent::Show:
            closeRequested_ = false;
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace brimvale
