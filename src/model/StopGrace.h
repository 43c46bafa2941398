#pragma once

#include "platform/StopGrace.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace brimvale {

// When the grace of each stopped run ends: counted from that run's own first stop, whoever stopped it
// (the user, or the run itself when one destination failed).
class StopGraceClock final {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Records the stop of `run` at `at`; false when it was stopped before, whose time stays.
    bool stopped(std::uint64_t run, TimePoint at);
    void forget(std::uint64_t run);
    // The stopped runs whose grace is over at `now`, in run order.
    std::vector<std::uint64_t> due(TimePoint now) const;
    // When the next grace still running at `now` ends; absent when none runs.
    std::optional<TimePoint> nextEnd(TimePoint now) const;

private:
    std::map<std::uint64_t, TimePoint> stops_;
};

} // namespace brimvale
