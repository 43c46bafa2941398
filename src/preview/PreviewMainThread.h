#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <functional>

namespace brimvale {

// Runs on the main thread, after what was posted before it.
inline void postToMainThread(std::function<void()> delivery) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(delivery), Qt::QueuedConnection);
}

} // namespace brimvale
