#pragma once

#include "ui/UiTestSupport.h"

#include <QCoreApplication>
#include <QEvent>

namespace brimvale::testing {

// Lets windows closed with WA_DeleteOnClose go.
inline void deleteClosedWindows() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace brimvale::testing
