#pragma once

#include <QCoreApplication>
#include <functional>
#include <stop_token>

namespace brimvale {

// Runs on the main thread, after what was posted before it.
inline void postToMainThread(std::function<void()> delivery) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(delivery), Qt::QueuedConnection);
}

inline std::function<bool()> stopCheck(std::stop_token stop) {
    return [stop] {
        return stop.stop_requested();
    };
}

} // namespace brimvale
