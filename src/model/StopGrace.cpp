/*
 * Keeps the first stop time of each run and works out from the caller's clock readings which
 * graces are over and when the next one ends.
 */
#include "model/StopGrace.h"

namespace brimvale {

bool StopGraceClock::stopped(std::uint64_t run, TimePoint at) {
    return stops_.emplace(run, at).second;
}

void StopGraceClock::forget(std::uint64_t run) {
    stops_.erase(run);
}

// A run is due from exactly stopGrace after its stop, when nextEnd ceases to count it, and stays
// due until forget removes it.
std::vector<std::uint64_t> StopGraceClock::due(TimePoint now) const {
    std::vector<std::uint64_t> runs;
    for (const auto& [run, at] : stops_) {
        if (now - at >= stopGrace) {
            runs.push_back(run);
        }
    }
    return runs;
}

std::optional<StopGraceClock::TimePoint> StopGraceClock::nextEnd(TimePoint now) const {
    std::optional<TimePoint> next;
    for (const auto& [run, at] : stops_) {
        if (now - at < stopGrace && (!next || at + stopGrace < *next)) {
            next = at + stopGrace;
        }
    }
    return next;
}

} // namespace brimvale
