#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <functional>
#include <unistd.h>

namespace brimvale::testsupport {

// Runs the event loop until the condition holds or the time is up; returns the condition.
inline bool processEventsUntil(const std::function<bool()>& condition,
                               std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout.count()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ::usleep(1000);
    }
    return true;
}

// Delivers the results already posted to the main thread.
inline void drainPostedEvents(int rounds = 3) {
    for (int round = 0; round < rounds; ++round) {
        QCoreApplication::processEvents();
    }
}

} // namespace brimvale::testsupport
