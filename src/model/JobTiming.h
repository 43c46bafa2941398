#pragma once

#include "model/BatchJob.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace brimvale {

using TimePoint = std::chrono::system_clock::time_point;

// Seconds from `from` to `to`, negative when `to` is earlier.
double secondsBetween(TimePoint from, TimePoint to);

// A speed sample counts only after more than this many seconds since the previous accepted one.
inline constexpr double minimumSpeedSampleInterval = 0.08;
// Weight of the newest instantaneous speed in the smoothed speed.
inline constexpr double speedSmoothingWeight = 0.3;

// One destination's speed after a report: the sample to keep and the speed to show.
struct DestinationSpeedUpdate {
    DestinationSpeedSample sample;
    std::optional<double> speed;
};

// The speed of a stored sample, when it has one above 0.
std::optional<double> currentDestinationSpeed(const std::optional<DestinationSpeedSample>& stored);
// The first sample only records; later ones are accepted when enough time passed and bytes did not fall.
DestinationSpeedUpdate nextDestinationSpeed(const std::optional<DestinationSpeedSample>& stored,
                                            TimePoint now, std::int64_t bytes);

// The job-level speed and its last accepted sample.
struct JobSpeedState {
    std::optional<TimePoint> lastSampleAt;
    std::int64_t lastSampleBytes = 0;
    std::optional<double> speed;

    bool operator==(const JobSpeedState&) const = default;
};

// Unlike a destination, a job smooths against any earlier speed, 0 included.
JobSpeedState nextJobSpeed(const JobSpeedState& state, TimePoint now, std::int64_t bytes);

// Run time without pauses: the finished pauses plus the one in progress are left out; never below 0.
double activeElapsedSeconds(TimePoint startedAt, TimePoint now, double accumulatedPausedTime,
                            std::optional<TimePoint> pausedAt);

struct TimeEstimate {
    std::optional<double> total;
    std::optional<double> remaining;

    bool operator==(const TimeEstimate&) const = default;
};

// Estimates exist only past a fraction of 0.001 and with some active time.
TimeEstimate estimateTime(double elapsedActiveSeconds, double fraction);

// Bytes per second over the active time; 0 when either is not above 0.
double averageSpeed(double elapsedActiveSeconds, std::int64_t bytes);

// One job counted in the time left of the queue.
struct TaskTimeLeft {
    // Copying or verifying; otherwise queued.
    bool active = false;
    std::optional<double> remaining;
};

struct AggregateTimeLeft {
    std::optional<double> seconds;
    // Some counted job has no estimate (or, with the maximum rule, a job still waits in the queue).
    bool hasUnknown = false;

    bool operator==(const AggregateTimeLeft&) const = default;
};

// Jobs running side by side finish with the slowest (`useMaximum`); jobs one after another add up.
AggregateTimeLeft aggregateTimeLeft(const std::vector<TaskTimeLeft>& tasks, bool useMaximum);

} // namespace brimvale
