/*
 * Checks when progress reports reach the callback, what they carry, and how a fraction is worked
 * out from bytes or files. The throttle test plays a table of reports through emitProgress with a
 * hand-set clock and one emission state that lives for the whole case, so each report is judged
 * against what passed before it. The other tests pin the byte values, the weights that split a run
 * between copying and verifying, and the share that copying earns.
 */
#include "engine/ProgressEmitter.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brimvale {
namespace {

using namespace std::chrono_literals;

// One call to emitProgress and whether it should reach the callback. The time counts from the
// start of the case, not from the previous report.
struct Report {
    int atMilliseconds;
    CopyPhase phase;
    double fraction;
    bool force;
    bool passes;
};

struct ThrottleCase {
    const char* name;
    std::vector<Report> reports;
};

class ProgressThrottleTest : public ::testing::TestWithParam<ThrottleCase> {};

TEST_P(ProgressThrottleTest, PassesOnlyWhatItShould) {
    const auto start = std::chrono::steady_clock::time_point(1000h);
    auto now = start;
    // One state serves the whole case. A new one for each report would let them all through, as
    // the first report of a state passes.
    ProgressEmissionState state;
    std::vector<CopyProgress> received;
    const ProgressCallback callback = [&](const CopyProgress& progress) {
        received.push_back(progress);
    };
    std::size_t expectedCount = 0;
    for (std::size_t i = 0; i < GetParam().reports.size(); ++i) {
        const auto& report = GetParam().reports[i];
        now = start + std::chrono::milliseconds(report.atMilliseconds);
        // The clock is a lambda that reads now by reference, so setting now before the call is all
        // it takes to let time pass.
        emitProgress(state, report.phase, report.fraction, "report " + std::to_string(i), report.force, 10,
                     100, callback, [&] { return now; });
        expectedCount += report.passes ? 1 : 0;
        // Checked after each report, so a wrong pass or a wrong block is pinned to its index.
        // Stopping here also keeps back() below from being called on an empty vector.
        ASSERT_EQ(received.size(), expectedCount) << "report " << i;
        if (report.passes) {
            EXPECT_EQ(received.back().message, "report " + std::to_string(i));
            EXPECT_EQ(received.back().fractionCompleted, report.fraction);
            EXPECT_EQ(received.back().phase, report.phase);
        }
    }
}

constexpr auto copying = CopyPhase::copying;
constexpr auto verifying = CopyPhase::verifying;

// The rows close in on two limits. Soon after a passed report a move of 0.002 is held back and one
// of 0.004 passes; without a move, 119 ms is too early and 120 ms is enough. Where 0.502 is held
// back, 0.5035 is measured from 0.5, a move of 0.0035, and passes. A forced report at 10 ms
// restarts the interval: 100 comes 90 ms later and is held back, 130 comes 120 ms later and
// passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressThrottleTest,
    ::testing::Values(ThrottleCase{"firstReportPassesAtZero", {{0, copying, 0.0, false, true}}},
                      ThrottleCase{"smallMoveSoonIsSuppressed",
                                   {{0, copying, 0.5, false, true}, {50, copying, 0.502, false, false}}},
                      ThrottleCase{"largerMovePasses",
                                   {{0, copying, 0.5, false, true}, {50, copying, 0.504, false, true}}},
                      ThrottleCase{"moveIsMeasuredFromTheLastPassedReport",
                                   {{0, copying, 0.5, false, true},
                                    {10, copying, 0.502, false, false},
                                    {20, copying, 0.5035, false, true}}},
                      ThrottleCase{"backwardsMoveCountsToo",
                                   {{0, verifying, 0.8, false, true}, {10, verifying, 0.79, false, true}}},
                      ThrottleCase{"phaseChangePassesWithoutMove",
                                   {{0, copying, 0.7, false, true}, {1, verifying, 0.7, false, true}}},
                      ThrottleCase{"timePassesAfterTheInterval",
                                   {{0, copying, 0.1, false, true},
                                    {119, copying, 0.1, false, false},
                                    {120, copying, 0.1, false, true},
                                    {200, copying, 0.1, false, false}}},
                      ThrottleCase{"forcedAlwaysPassesAndResetsTheState",
                                   {{0, copying, 0.5, false, true},
                                    {10, copying, 0.5, true, true},
                                    {100, copying, 0.5, false, false},
                                    {130, copying, 0.5, false, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgressEmitterTest, ReportCarriesBothByteValues) {
    ProgressEmissionState state;
    std::vector<CopyProgress> received;
    emitProgress(state, CopyPhase::verifying, 1.0, "No files to verify (MD5)", true, 4096, 8192,
                 [&](const CopyProgress& progress) { received.push_back(progress); });
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].bytesProcessed, 4096);
    EXPECT_EQ(received[0].totalBytes, 8192);
    EXPECT_EQ(received[0].message, "No files to verify (MD5)");
    // A forced report updates the state as well, since later reports are measured against it.
    EXPECT_EQ(state.lastPhase, CopyPhase::verifying);
    EXPECT_EQ(state.lastFraction, 1.0);
    EXPECT_TRUE(state.lastEmitAt.has_value());
}

TEST(ProgressEmitterTest, Weights) {
    const auto checksum = ProgressWeights::checksumVerification();
    EXPECT_DOUBLE_EQ(checksum.verify, 0.3);
    EXPECT_DOUBLE_EQ(checksum.copy, 0.7);
    const auto names = ProgressWeights::nameAndSizeVerification();
    EXPECT_DOUBLE_EQ(names.verify, 0.08);
    EXPECT_DOUBLE_EQ(names.copy, 0.92);
    // The sums are compared exactly, unlike the single weights, because a finished copy plus a
    // finished check must land on 1.0 itself.
    EXPECT_EQ(checksum.copy + checksum.verify, 1.0);
    EXPECT_EQ(names.copy + names.verify, 1.0);
}

TEST(ProgressEmitterTest, CopyShareFraction) {
    struct Case {
        const char* name;
        std::int64_t processed, total, completed, files;
        // The fraction of the copying alone, before the weight: byBytes expects 0.25, and the call
        // is compared with 0.25 * 0.7 = 0.175.
        double expected;
    };
    // Bytes decide as long as there are any: 500 of 1000 gives 0.5 although 3 of 4 files are done.
    // With a total of 0 bytes the file count takes over, and with no files either the share counts
    // as complete. Values outside 0 to 1 are clamped, so 1500 of 1000 gives 1.0 and -5 gives 0.0.
    const Case cases[] = {
        {"byBytes", 250, 1000, 0, 4, 0.25},
        {"bytesWinOverFiles", 500, 1000, 3, 4, 0.5},
        {"allEmptyFilesByCount", 0, 0, 1, 4, 0.25},
        {"allEmptyFilesDone", 0, 0, 4, 4, 1.0},
        {"noFiles", 0, 0, 0, 0, 1.0},
        {"overshootClamped", 1500, 1000, 4, 4, 1.0},
        {"negativeClamped", -5, 1000, 0, 4, 0.0},
        {"hugeCard", 3'000'000'000'000, 6'000'000'000'000, 1, 2, 0.5},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(copyShareFraction(c.processed, c.total, c.completed, c.files, 0.7), c.expected * 0.7)
            << c.name;
    }
}

} // namespace
} // namespace brimvale
