/*
 * Pins down how the progress reports of two destinations become one report for the job. The first
 * test passes fixed sets of reports to the merge function and compares each field of the result.
 * The second feeds a tracker from two threads, then checks that it merged the last report of each
 * destination.
 */
#include "model/ProgressMerge.h"

#include <gtest/gtest.h>
#include <thread>

namespace brimvale {
namespace {

// The message is a marker that no expected result contains, so a merge that passed on a
// destination's own text would fail.
CopyProgress report(CopyPhase phase, double fraction, std::optional<std::int64_t> bytes,
                    std::optional<std::int64_t> total) {
    return {phase, fraction, "own message", bytes, total};
}

TEST(ProgressMergeTest, MergesTheLatestReportOfEachDestination) {
    using P = CopyPhase;
    struct Case {
        const char* what;
        // Keyed by destination index; a missing key stands for a destination that has not
        // reported.
        std::map<int, CopyProgress> latest;
        double fraction;
        CopyPhase phase;
        std::string message;
        std::optional<std::int64_t> bytes;
        std::optional<std::int64_t> total;
    };
    // Fractions are averaged over both destinations, with a missing one counted as 0: 0.4 alone
    // gives 0.2, and 0.9 with 0.5 gives 0.7. One copying report keeps the merged phase at copying.
    // Bytes are summed when each report present has them, while the total also needs a report from
    // both destinations: a lone verifying report gives 300 bytes but no total.
    const std::vector<Case> cases{
        {"both copying, totals known",
         {{0, report(P::copying, 0.25, 50, 100)}, {1, report(P::copying, 0.25, 150, 300)}},
         0.25,
         P::copying,
         "Copying to primary and backup destinations...",
         200,
         400},
        {"one destination not reported yet",
         {{0, report(P::copying, 0.4, std::nullopt, std::nullopt)}},
         0.2,
         P::copying,
         "Copying to primary and backup destinations...",
         std::nullopt,
         std::nullopt},
        {"one verifying, the other still copying",
         {{0, report(P::verifying, 0.9, 100, 100)}, {1, report(P::copying, 0.5, 200, 300)}},
         0.7,
         P::copying,
         "Copying to primary and backup destinations...",
         300,
         400},
        // Every byte is copied, but the verification shares are still ahead: the job is not done.
        {"both verifying with every byte copied",
         {{0, report(P::verifying, 0.8, 100, 100)}, {1, report(P::verifying, 0.6, 300, 300)}},
         0.7,
         P::verifying,
         "Verifying 2/2 destination(s)...",
         400,
         400},
        {"one verifying, the other not reported",
         {{1, report(P::verifying, 0.9, 300, 300)}},
         0.45,
         P::verifying,
         "Verifying 1/2 destination(s)...",
         300,
         std::nullopt},
        {"bytes missing on one report",
         {{0, report(P::copying, 0.5, std::nullopt, 100)}, {1, report(P::copying, 0.5, 10, std::nullopt)}},
         0.5,
         P::copying,
         "Copying to primary and backup destinations...",
         std::nullopt,
         std::nullopt},
        {"fractions above one are clamped",
         {{0, report(P::verifying, 1.4, 1, 1)}, {1, report(P::verifying, 1.2, 1, 1)}},
         1.0,
         P::verifying,
         "Verifying 2/2 destination(s)...",
         2,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CopyProgress merged = mergeDestinationProgress(c.latest, 2);
        EXPECT_NEAR(merged.fractionCompleted, c.fraction, 1e-9);
        EXPECT_EQ(merged.phase, c.phase);
        EXPECT_EQ(merged.message, c.message);
        EXPECT_EQ(merged.bytesProcessed, c.bytes);
        EXPECT_EQ(merged.totalBytes, c.total);
    }
}

TEST(ProgressMergeTest, TrackerKeepsTheLatestReportPerDestinationAcrossThreads) {
    DualDestinationProgressTracker tracker(2);
    auto feed = [&](int index) {
        for (int step = 1; step <= 1000; ++step) {
            tracker.update(index, report(CopyPhase::copying, step / 1000.0, step, 1000));
        }
    };
    std::thread primary(feed, 0);
    std::thread backup(feed, 1);
    primary.join();
    backup.join();
    // Replaces the primary's last copying report, so the bytes are 1000 + 1000 and not 3000. The
    // backup's last report is still a copying one, which keeps the copying message although both
    // fractions are 1.
    const CopyProgress merged = tracker.update(0, report(CopyPhase::verifying, 1.0, 1000, 1000));
    EXPECT_NEAR(merged.fractionCompleted, 1.0, 1e-9);
    EXPECT_EQ(merged.bytesProcessed, 2000);
    EXPECT_EQ(merged.totalBytes, 2000);
    EXPECT_EQ(merged.message, "Copying to primary and backup destinations...");
}

} // namespace
} // namespace brimvale
