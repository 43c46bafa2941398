/*
 * Shares one stop deadline among all work ended during a quit, and decides how the process may
 * exit once a thread has been left behind.
 */
#include "platform/StopGrace.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace brimvale::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Trivially destructible: a thread left behind may read these while the process exits.
std::atomic<Clock::rep> quitDeadline{0};
std::atomic<bool> quitting{false};
std::atomic<bool> leftBehind{false};

} // namespace

Clock::time_point stopGraceDeadline() {
    const Clock::time_point own = Clock::now() + stopGrace;
    if (!quitting.load()) {
        return own;
    }
    // With a quit begun at 0 ms, a stop at 500 ms gets min(2500, 2000) = 2000 ms.
    return std::min(own, Clock::time_point(Clock::duration(quitDeadline.load())));
}

QuitGrace::QuitGrace() {
    // Stored before the flag, so a thread that sees quitting also sees this deadline.
    quitDeadline.store((Clock::now() + stopGrace).time_since_epoch().count());
    quitting.store(true);
}

QuitGrace::~QuitGrace() {
    quitting.store(false);
}

void noteThreadLeftBehind() {
    leftBehind.store(true);
}

bool anyThreadLeftBehind() {
    return leftBehind.load();
}

int endProcess(int code) {
    if (!anyThreadLeftBehind()) {
        return code;
    }
    // _Exit does not flush stdio buffers itself.
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace brimvale::platform
