/*
 * Runs the one clock thread that ends questions whose time is up, earliest deadline first. It
 * starts with the first question let through; the destructor wakes and joins it, and entries still
 * waiting are dropped.
 */
#include "model/DriveQuery.h"

#include "platform/StopGrace.h"

namespace brimvale {

DriveQuery::~DriveQuery() {
    {
        std::lock_guard lock(clock_->mutex);
        clock_->closing = true;
    }
    clock_->changed.notify_all();
    if (clock_->thread.joinable()) {
        clock_->thread.join();
    }
}

void DriveQuery::startClock() {
    std::call_once(clockStarted_, [this] { clock_->thread = std::thread(runClock, std::ref(*clock_)); });
}

void DriveQuery::runClock(Clock& clock) {
    std::unique_lock lock(clock.mutex);
    while (!clock.closing) {
        if (clock.due.empty()) {
            clock.changed.wait(lock);
            continue;
        }
        const auto next = clock.due.begin();
        if (std::chrono::steady_clock::now() < next->first) {
            clock.changed.wait_until(lock, next->first);
            continue;
        }
        // Taken out of the map before unlocking, since other threads may then change it. Running
        // it unlocked lets the callback ask again, which needs this mutex.
        std::function<void()> end = std::move(next->second);
        clock.due.erase(next);
        lock.unlock();
        end();
        lock.lock();
    }
}

void DriveQuery::noteLeftBehind() {
    platform::noteThreadLeftBehind();
}

} // namespace brimvale
