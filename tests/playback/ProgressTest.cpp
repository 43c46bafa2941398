/*
 * Checks how ffmpeg progress text becomes a fraction of a known length. A table feeds report texts
 * to the text parser through one parameterised test, and a separate test goes through the file
 * parser with an absent and a present report.
 */
#include "PlaybackTestSupport.h"
#include "playback/FfmpegProgress.h"

#include <gtest/gtest.h>

namespace brimvale {
namespace {

struct ProgressCase {
    const char* name;
    std::string text;
    double total;
    // Empty when the text must give no fraction at all, which is different from an expected 0.0.
    std::optional<double> fraction;
};

// GoogleTest picks this overload up by argument-dependent lookup and prints the name rather than
// the struct's raw bytes.
void PrintTo(const ProgressCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgressReportTest : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressReportTest, TheLastUsableLineWins) {
    const auto& c = GetParam();
    const auto fraction = parseFFmpegProgressText(c.text, c.total);
    ASSERT_EQ(fraction.has_value(), c.fraction.has_value());
    if (fraction) {
        EXPECT_NEAR(*fraction, *c.fraction, 1e-9);
    }
}

// out_time_ms counts microseconds, so 1000000 of a total of 2 seconds gives 0.5, and the clock
// 00:01:00.5 is 60.5 of 121. The end marker overrides the time before it: 1.5 of 2 seconds would
// be 0.75, yet 1.0 is expected. Times outside the range are clamped to 0 and 1.
INSTANTIATE_TEST_SUITE_P(
    Reports, ProgressReportTest,
    ::testing::Values(
        ProgressCase{"continuing block", "out_time_ms=1000000\nout_time=00:00:01.000000\nprogress=continue\n",
                     2, 0.5},
        ProgressCase{"end of report",
                     "out_time_ms=1000000\nprogress=continue\nout_time_ms=1500000\nprogress=end\n", 2, 1.0},
        ProgressCase{"zero time alone", "out_time_ms=0\n", 2, std::nullopt},
        ProgressCase{"clock with two pieces", "out_time=00:00\n", 2, std::nullopt},
        ProgressCase{"microseconds as text", "out_time_ms=abc\n", 2, std::nullopt},
        ProgressCase{"clock only", "out_time=00:01:00.5\n", 121, 0.5},
        ProgressCase{"past the total", "out_time_ms=9000000\n", 3, 1.0},
        ProgressCase{"negative clock", "out_time=-577014:32:22.775808\n", 3, 0.0},
        ProgressCase{"later block wins", "out_time_ms=2000000\r\nout_time_ms=1000000\r\n", 4, 0.25},
        ProgressCase{"padded lines", "  out_time_ms=1000000  \n\n", 4, 0.25},
        ProgressCase{"line separator", "out_time_ms=3000000\xE2\x80\xA8out_time_ms=1000000", 4, 0.25},
        ProgressCase{"no total", "out_time_ms=1000000\n", 0, std::nullopt},
        ProgressCase{"not UTF-8", "out_time_ms=1000000\n\xFF\n", 4, std::nullopt},
        ProgressCase{"other keys only", "frame=12\nfps=25\n", 4, std::nullopt}));

TEST(ProgressFileTest, AMissingReportGivesNothing) {
    test::TempDir dir;
    EXPECT_EQ(parseFFmpegProgressFile(dir / "absent.log", 2), std::nullopt);
    testsupport::writeFile(dir / "report.log", "out_time_ms=500000\nprogress=continue\n");
    EXPECT_EQ(parseFFmpegProgressFile(dir / "report.log", 2), 0.25);
}

} // namespace
} // namespace brimvale
