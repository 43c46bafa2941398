/*
 * Pins down the arithmetic behind speeds, elapsed time and time left, with fixed time points in
 * place of a real clock. Speeds come from feeding each report into the state left by the previous
 * one; reports that arrive too soon or with fewer bytes leave that state alone. Active time
 * excludes pauses, the estimates are worked out from active time and the fraction done, and the
 * queue's figure combines the estimates of its tasks.
 */
#include "model/JobTiming.h"

#include <gtest/gtest.h>

namespace brimvale {
namespace {

const TimePoint t0 = TimePoint(std::chrono::seconds(1'800'000'000));

// The cast drops whatever is finer than the clock's tick. Expected times are built through this
// same function, so they can be compared exactly.
TimePoint at(double seconds) {
    return t0 + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds));
}

// The steps form one sequence, not separate cases: each starts from the sample the step before
// left behind. Reordering or removing an accepted step changes the later speeds.
TEST(JobTimingTest, DestinationSpeedFollowsAcceptedSamples) {
    struct Step {
        double time;
        std::int64_t bytes;
        std::optional<double> expectedSpeed;
        // Whether the stored sample moves to this report.
        bool accepted;
    };
    const std::vector<Step> steps{
        {0.0, 1'000, std::nullopt, true},  // the first report only records
        {0.5, 51'000, 100'000.0, true},    // 50,000 bytes in 0.5 s
        {1.0, 151'000, 130'000.0, true},   // 0.3 x 200,000 + 0.7 x 100,000
        {1.05, 400'000, 130'000.0, false}, // too soon: nothing moves
        {1.5, 100'000, 130'000.0, false},  // fewer bytes: nothing moves
        {1.08, 160'000, 130'000.0, false}, // exactly 0.08 s later is still too soon
    };
    std::optional<DestinationSpeedSample> stored;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.time);
        // Copied before stored is overwritten, to show that a rejected report changes nothing. It
        // is dereferenced for rejected steps, so the first step must be an accepted one.
        const auto before = stored;
        const DestinationSpeedUpdate update = nextDestinationSpeed(stored, at(step.time), step.bytes);
        ASSERT_EQ(update.speed.has_value(), step.expectedSpeed.has_value());
        if (step.expectedSpeed) {
            EXPECT_NEAR(*update.speed, *step.expectedSpeed, 1e-6);
        }
        if (step.accepted) {
            EXPECT_EQ(update.sample.bytes, step.bytes);
            EXPECT_EQ(update.sample.at, at(step.time));
        } else {
            EXPECT_EQ(update.sample.bytes, before->bytes);
            EXPECT_EQ(update.sample.at, before->at);
        }
        // Carrying the sample forward keeps the baseline at 1.0 s through the rejected reports.
        // That is why the last step, at 1.08 s, is measured as 0.08 s even though it follows a
        // report at 1.5 s.
        stored = update.sample;
    }
    EXPECT_NEAR(*currentDestinationSpeed(stored), 130'000.0, 1e-6);
    EXPECT_FALSE(currentDestinationSpeed(std::nullopt));
    // A stored speed of 0 counts as no speed here, unlike in the job speed below, where 0 is a
    // real earlier value.
    EXPECT_FALSE(currentDestinationSpeed(DestinationSpeedSample{t0, 5, 0}));
}

// An empty speed takes the first measurement unchanged: 50,000 bytes in 0.5 s gives 100,000. A
// speed of 0 is blended instead: 0.3 x 100,000 + 0.7 x 0 = 30,000. Treating 0 as empty would give
// 100,000 in that row.
TEST(JobTimingTest, JobSpeedSmoothsAgainstAnyEarlierSpeedIncludingZero) {
    struct Case {
        const char* what;
        JobSpeedState state;
        double time;
        std::int64_t bytes;
        JobSpeedState expected;
    };
    const std::vector<Case> cases{
        {"first report records only", {}, 0.0, 1'000, {t0, 1'000, std::nullopt}},
        {"second report measures", {t0, 1'000, std::nullopt}, 0.5, 51'000, {at(0.5), 51'000, 100'000.0}},
        {"then smooths", {at(0.5), 51'000, 100'000.0}, 1.0, 151'000, {at(1.0), 151'000, 130'000.0}},
        {"a zero speed still smooths", {t0, 0, 0.0}, 1.0, 100'000, {at(1.0), 100'000, 30'000.0}},
        {"too soon", {t0, 0, 50.0}, 0.05, 100'000, {t0, 0, 50.0}},
        {"bytes fell", {t0, 500, 50.0}, 1.0, 100, {t0, 500, 50.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const JobSpeedState next = nextJobSpeed(c.state, at(c.time), c.bytes);
        EXPECT_EQ(next.lastSampleAt, c.expected.lastSampleAt);
        EXPECT_EQ(next.lastSampleBytes, c.expected.lastSampleBytes);
        ASSERT_EQ(next.speed.has_value(), c.expected.speed.has_value());
        if (next.speed) {
            EXPECT_NEAR(*next.speed, *c.expected.speed, 1e-6);
        }
    }
}

// Finished pauses arrive as a sum, while a running one is counted from its start to now. The row
// with both gives 200 - 30 - (200 - 150) = 120. In the last row 10 - 30 would be negative, so the
// result is held at 0.
TEST(JobTimingTest, ActiveTimeLeavesPausesOut) {
    struct Case {
        const char* what;
        double now;
        double accumulatedPaused;
        std::optional<double> pausedAt;
        double expected;
    };
    const std::vector<Case> cases{
        {"no pause", 60, 0, std::nullopt, 60},         {"a finished 30 s pause", 95, 30, std::nullopt, 65},
        {"a pause in progress", 100, 0, 60.0, 60},     {"both", 200, 30, 150.0, 120},
        {"never below zero", 10, 30, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<TimePoint> pausedAt = c.pausedAt ? std::optional(at(*c.pausedAt)) : std::nullopt;
        EXPECT_NEAR(activeElapsedSeconds(t0, at(c.now), c.accumulatedPaused, pausedAt), c.expected, 1e-6);
    }
}

// The total is elapsed time divided by the fraction, and the rest is what remains: 60 / 0.25 = 240
// s in all, 180 s left. An empty TimeEstimate means no estimate, which differs from the 0 s left
// of a finished job.
TEST(JobTimingTest, EstimatesFollowFractionAndActiveTime) {
    struct Case {
        double elapsed;
        double fraction;
        TimeEstimate expected;
    };
    const std::vector<Case> cases{
        {60, 0.25, {240.0, 180.0}},
        {60, 1.0, {60.0, 0.0}},
        {60, 1.5, {60.0, 0.0}}, // a fraction above 1 counts as 1
        {60, 0.001, {}},        // at 0.001 or below there is no estimate
        {60, 0.0005, {}},
        {0, 0.5, {}}, // no active time yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.elapsed) + " s at " + std::to_string(c.fraction));
        EXPECT_EQ(estimateTime(c.elapsed, c.fraction), c.expected);
    }
    // Seconds come first and bytes second. Zero seconds gives 0 instead of a division by zero.
    EXPECT_EQ(averageSpeed(10, 1'000), 100);
    EXPECT_EQ(averageSpeed(0, 1'000), 0);
    EXPECT_EQ(averageSpeed(10, 0), 0);
}

// With useMaximum the longest estimate counts, as for jobs running side by side: 100 and 300 give
// 300. Otherwise they add up: 100 and 50 give 150. The flag in the expected value is true when at
// least one task has no usable estimate, so the figure covers only part of the queue. An empty
// queue has neither a figure nor the flag.
TEST(JobTimingTest, TimeLeftOfTheQueue) {
    struct Case {
        const char* what;
        std::vector<TaskTimeLeft> tasks;
        bool useMaximum;
        AggregateTimeLeft expected;
    };
    const std::vector<Case> cases{
        {"nothing active or queued", {}, false, {std::nullopt, false}},
        {"one copying job and two queued, one after another",
         {{true, 120.0}, {false, std::nullopt}, {false, std::nullopt}},
         false,
         {120.0, true}},
        {"two copying side by side", {{true, 100.0}, {true, 300.0}}, true, {300.0, false}},
        {"side by side with a queued job", {{true, 100.0}, {false, std::nullopt}}, true, {100.0, true}},
        {"side by side, one without estimate", {{true, 100.0}, {true, std::nullopt}}, true, {100.0, true}},
        {"sum of known estimates", {{true, 100.0}, {false, 50.0}}, false, {150.0, false}},
        {"negative and infinite estimates are unusable",
         {{true, -5.0}, {false, std::numeric_limits<double>::infinity()}},
         false,
         {std::nullopt, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(aggregateTimeLeft(c.tasks, c.useMaximum), c.expected);
    }
}

} // namespace
} // namespace brimvale
