/*
 * Turns clock readings and byte counts into speeds, running time and time left. The functions hold
 * no state: the caller keeps the returned sample or job state and passes it back with the next
 * report, and the smoothing works only through that chain. Active time, with pauses taken out, is
 * the input that the estimate and the average expect. A figure that cannot be worked out is an
 * empty optional, except for the average, which falls back to 0.
 */
#include "model/JobTiming.h"

#include <algorithm>
#include <cmath>

namespace brimvale {

namespace {

std::optional<double> usable(const std::optional<double>& remaining) {
    if (remaining && std::isfinite(*remaining) && *remaining >= 0) {
        return remaining;
    }
    return std::nullopt;
}

// Dividing a very large time by a small fraction can overflow to infinity, which becomes no
// estimate here.
std::optional<double> finite(double value) {
    return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

} // namespace

double secondsBetween(TimePoint from, TimePoint to) {
    return std::chrono::duration<double>(to - from).count();
}

std::optional<double> currentDestinationSpeed(const std::optional<DestinationSpeedSample>& stored) {
    if (stored && stored->speed > 0) {
        return stored->speed;
    }
    return std::nullopt;
}

DestinationSpeedUpdate nextDestinationSpeed(const std::optional<DestinationSpeedSample>& stored,
                                            TimePoint now, std::int64_t bytes) {
    if (!stored) {
        // A stored speed of 0 means no speed is known yet, so the next accepted sample is taken
        // unsmoothed.
        return {{now, bytes, 0}, std::nullopt};
    }
    const double dt = secondsBetween(stored->at, now);
    const std::int64_t delta = bytes - stored->bytes;
    // With a stored speed of 1000, 1000 more bytes after 0.5 s give 2000 at that instant and 0.3 *
    // 2000 + 0.7 * 1000 = 1300 smoothed.
    if (dt > minimumSpeedSampleInterval && delta >= 0) {
        const double instantaneous = static_cast<double>(delta) / dt;
        const double smoothed = stored->speed > 0 ? speedSmoothingWeight * instantaneous +
                                                        (1 - speedSmoothingWeight) * stored->speed
                                                  : instantaneous;
        return {{now, bytes, smoothed}, smoothed};
    }
    // The old time and bytes stay, so reports 0.05 s apart are not lost: the second one is
    // measured over 0.10 s and accepted. A clock set back gives a negative interval and lands here
    // too.
    return {*stored, currentDestinationSpeed(stored)};
}

JobSpeedState nextJobSpeed(const JobSpeedState& state, TimePoint now, std::int64_t bytes) {
    if (!state.lastSampleAt) {
        return {now, bytes, state.speed};
    }
    const double dt = secondsBetween(*state.lastSampleAt, now);
    const std::int64_t delta = bytes - state.lastSampleBytes;
    if (!(dt > minimumSpeedSampleInterval && delta >= 0)) {
        return state;
    }
    const double instantaneous = static_cast<double>(delta) / dt;
    // After a stall at 0, an instant speed of 1000 gives 300 here, where a destination would jump
    // to 1000.
    const double speed =
        state.speed ? (1 - speedSmoothingWeight) * *state.speed + speedSmoothingWeight * instantaneous
                    : instantaneous;
    return {now, bytes, speed};
}

double activeElapsedSeconds(TimePoint startedAt, TimePoint now, double accumulatedPausedTime,
                            std::optional<TimePoint> pausedAt) {
    double paused = accumulatedPausedTime;
    if (pausedAt) {
        paused += secondsBetween(*pausedAt, now);
    }
    return std::max(0.0, secondsBetween(startedAt, now) - paused);
}

TimeEstimate estimateTime(double elapsedActiveSeconds, double fraction) {
    if (!(fraction > 0.001 && elapsedActiveSeconds > 0)) {
        return {};
    }
    // At a fraction of 0.25 after 30 s the total is 120 and 90 remain. The cap keeps a fraction
    // above 1 from giving a total below the time already spent.
    const double total = elapsedActiveSeconds / std::min(fraction, 1.0);
    const double remaining = std::max(0.0, total - elapsedActiveSeconds);
    return {finite(total), finite(remaining)};
}

double averageSpeed(double elapsedActiveSeconds, std::int64_t bytes) {
    if (!(elapsedActiveSeconds > 0) || bytes <= 0) {
        return 0;
    }
    return static_cast<double>(bytes) / elapsedActiveSeconds;
}

AggregateTimeLeft aggregateTimeLeft(const std::vector<TaskTimeLeft>& tasks, bool useMaximum) {
    if (tasks.empty()) {
        return {};
    }
    AggregateTimeLeft result;
    if (useMaximum) {
        for (const TaskTimeLeft& task : tasks) {
            // A queued job's own estimate is ignored under this rule, even when it has one.
            if (!task.active) {
                result.hasUnknown = true;
                continue;
            }
            if (const auto remaining = usable(task.remaining)) {
                result.seconds = std::max(result.seconds.value_or(0.0), *remaining);
            } else {
                result.hasUnknown = true;
            }
        }
        return result;
    }
    for (const TaskTimeLeft& task : tasks) {
        if (const auto remaining = usable(task.remaining)) {
            result.seconds = result.seconds.value_or(0.0) + *remaining;
        } else {
            result.hasUnknown = true;
        }
    }
    return result;
}

} // namespace brimvale
