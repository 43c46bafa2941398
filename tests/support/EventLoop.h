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

// Runs the event loop until it has caught up: several rounds in a row each find next to nothing to do.
// Returns false when it is still busy at the end of `timeout`.
inline bool processEventsUntilIdle(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    constexpr int quietRoundsWanted = 5;
    constexpr qint64 quietRoundMs = 5;
    QElapsedTimer timer;
    timer.start();
    for (int quietRounds = 0; quietRounds < quietRoundsWanted;) {
        if (timer.elapsed() > timeout.count()) {
            return false;
        }
        QElapsedTimer round;
        round.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        quietRounds = round.elapsed() < quietRoundMs ? quietRounds + 1 : 0;
        ::usleep(2000);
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
