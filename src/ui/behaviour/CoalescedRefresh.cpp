#include "ui/behaviour/CoalescedRefresh.h"

#include <QMetaObject>

namespace brimvale {

void CoalescedRefresh::schedule() {
    if (pending_) {
        return;
    }
    pending_ = true;
    // The owner is the context object: a refresh still queued when the view is destroyed never runs.
    QMetaObject::invokeMethod(
        owner_,
        [this] {
            pending_ = false;
            refresh_();
        },
        Qt::QueuedConnection);
}

} // namespace brimvale
