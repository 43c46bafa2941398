#include "model/StopGrace.h"

#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace brimvale {
namespace {

using namespace std::chrono_literals;
using TimePoint = StopGraceClock::TimePoint;

// Two batches stopped 1.7 s apart, and a run stopped twice: each run is left behind only once the
// grace time counted from its own first stop is over.
TEST(StopGraceClockTest, EachStoppedRunGetsItsFullGraceFromItsOwnStop) {
    const TimePoint start{std::chrono::hours(1)};
    StopGraceClock clock;
    EXPECT_TRUE(clock.stopped(1, start));
    EXPECT_TRUE(clock.stopped(2, start + 1700ms));
    // Stopped again (the user's Stop after the run stopped itself): the first stop counts.
    EXPECT_FALSE(clock.stopped(2, start + 1900ms));

    struct Case {
        std::chrono::milliseconds at;
        std::vector<std::uint64_t> due;
        std::optional<std::chrono::milliseconds> nextEnd;
    };
    const Case cases[] = {
        {0ms, {}, 2000ms},
        {1700ms, {}, 2000ms},
        {1999ms, {}, 2000ms},
        {2000ms, {1}, 3700ms},
        {2070ms, {1}, 3700ms},
        {3699ms, {1}, 3700ms},
        {3700ms, {1, 2}, std::nullopt},
        {9000ms, {1, 2}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.count());
        EXPECT_EQ(clock.due(start + c.at), c.due);
        const auto next = clock.nextEnd(start + c.at);
        ASSERT_EQ(next.has_value(), c.nextEnd.has_value());
        if (next) {
            EXPECT_EQ(*next, start + *c.nextEnd);
        }
    }

    clock.forget(1);
    EXPECT_EQ(clock.due(start + 9000ms), std::vector<std::uint64_t>{2});
    clock.forget(2);
    EXPECT_TRUE(clock.due(start + 9000ms).empty());
    // A forgotten run counts afresh.
    EXPECT_TRUE(clock.stopped(2, start + 9000ms));
    EXPECT_TRUE(clock.due(start + 10'999ms).empty());
}

} // namespace
} // namespace brimvale
