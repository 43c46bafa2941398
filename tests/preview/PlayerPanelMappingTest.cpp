/*
 * Pins down the functions that turn the player's numbers into what the panel draws and writes:
 * meter levels, scrubber positions, waveform bars, time texts and the fitted picture rectangle.
 * Most tests run a table of inputs with the expected result beside each. The tables lean on the
 * edges, such as zero widths, undefined durations, infinities and values that are not a number,
 * because the results go straight into drawing and seeking. No widget is created.
 */
#include "preview/PlayerPanelMapping.h"

#include "preview/PlayerSurfaceView.h"
#include "preview/PreviewClipTexts.h"
#include "support/NonFinite.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace brimvale {
namespace {

using testsupport::inf;
using testsupport::nan;
// Float versions for the levels, peaks and samples, which are floats; the nan and inf of the test
// support serve the double cases.
constexpr float nanf = std::numeric_limits<float>::quiet_NaN();
constexpr float inff = std::numeric_limits<float>::infinity();

TEST(MeterMapping, LevelsFillTheBarOnTheSixtyFourDecibelScale) {
    struct Case {
        float level;
        double fill;
    };
    // The fill is (dB + 60) / 64, limited to 0 to 1, with dB = 20 * log10(level). Level 1.0 is 0
    // dB, so 60 / 64 = 0.9375. Zero, negative and undefined levels have no logarithm to use and
    // count as empty.
    const Case cases[] = {
        {1.0f, 0.9375},                           // 0 dB
        {0.5f, (20 * std::log10(0.5) + 60) / 64}, // about -6 dB
        {1.5849f, 1.0},                           // +4 dB
        {2.0f, 1.0},                              // beyond +4 dB holds the end
        {0.001f, 0.0},                            // -60 dB
        {0.0005f, 0.0},                           // below the scale
        {0.0f, 0.0},
        {-0.5f, 0.0},
        {nanf, 0.0},
        {inff, 1.0},
        {-inff, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(meterFill(c.level), c.fill, 1e-4) << c.level;
    }
}

TEST(MeterMapping, PeakMarkerAndReadout) {
    struct Case {
        float peakDB;
        double position;
        const char* readout;
    };
    // The position is (peak + 60) / 64 and is limited to the bar, but the readout of a finite peak
    // is not: -80 sits at 0 and still reads "-80". Halves round away from zero, so -0.5 reads
    // "-1", and -0.4 reads "0" without a minus sign. Infinite peaks read as the ends of the scale.
    const Case cases[] = {
        {-60.0f, 0.0, "-60"},
        {-80.0f, 0.0, "-80"},
        {0.0f, 0.9375, "0"},
        {-0.4f, 59.6 / 64, "0"},
        {-0.5f, 59.5 / 64, "-1"},
        {3.6f, 63.6 / 64, "4"},
        {4.0f, 1.0, "4"},
        {10.0f, 1.0, "10"},
        {0.5f, 60.5 / 64, "1"},
        // Not a number counts as silence: at the start of the bar, not at its end.
        {nanf, 0.0, "-60"},
        {-inff, 0.0, "-60"},
        {inff, 1.0, "4"},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(meterPeakPosition(c.peakDB), c.position, 1e-6) << c.peakDB;
        EXPECT_EQ(meterReadout(c.peakDB).toStdString(), c.readout) << c.peakDB;
    }
}

TEST(MeterMapping, ChannelCountShowsAtLeastOneChannel) {
    const std::pair<int, const char*> cases[] = {{0, "1ch"}, {1, "1ch"}, {2, "2ch"}, {6, "6ch"}, {-3, "1ch"}};
    for (const auto& [channels, text] : cases) {
        EXPECT_EQ(meterChannelCount(channels).toStdString(), text) << channels;
    }
}

TEST(PlayerPanelMapping, BuildProgressPercentRoundsHalvesAwayAndLimits) {
    // 0.005 is half a percent and rounds up to "1%", while 0.004 falls to "0%". Values outside 0
    // to 1 hold at the nearer end, and an undefined progress reads as none.
    const std::pair<double, const char*> cases[] = {{0.426, "43%"}, {0.005, "1%"}, {0.004, "0%"},
                                                    {1.3, "100%"},  {-0.2, "0%"},  {nan, "0%"},
                                                    {inf, "100%"},  {-inf, "0%"},  {0.0, "0%"}};
    for (const auto& [progress, text] : cases) {
        EXPECT_EQ(buildProgressPercent(progress).toStdString(), text) << progress;
    }
}

TEST(ScrubberMapping, PointerToFractionAndPlayhead) {
    struct Case {
        double x;
        double width;
        double fraction;
    };
    // The fraction is x / width, limited to 0 to 1. An undefined width also counts as one point,
    // so x = 5 gives 5 / 1, limited to 1. An undefined x counts as the start.
    const Case pointer[] = {
        {300, 600, 0.5}, {-20, 600, 0.0}, {700, 600, 1.0}, {0, 600, 0.0},
        {0.5, 0, 0.5}, // a strip narrower than one point counts as one point wide
        {0.5, -4, 0.5},  {5, nan, 1.0},   {nan, 600, 0.0}, {inf, 600, 1.0},
    };
    for (const auto& c : pointer) {
        EXPECT_DOUBLE_EQ(scrubberFraction(c.x, c.width), c.fraction) << c.x << " on " << c.width;
    }

    struct Playhead {
        double progress;
        double width;
        double x;
    };
    // The playhead sits one point before the played length and stays on the strip: 0.5 * 600 - 1 =
    // 299, and at progress 0 the -1 is raised to 0. Without a usable width it stays at 0.
    const Playhead playheads[] = {
        {1.0, 600, 599}, {0.0, 600, 0}, {0.5, 600, 299}, {2.0, 600, 599},
        {nan, 600, 0},   {-1, 600, 0},  {0.5, 0, 0},     {1.0, nan, 0},
    };
    for (const auto& c : playheads) {
        EXPECT_DOUBLE_EQ(scrubberPlayheadX(c.progress, c.width), c.x) << c.progress << " on " << c.width;
    }
}

TEST(ScrubberMapping, ProgressAndSeekTargetGuardZeroAndUndefinedDurations) {
    struct Progress {
        double current;
        double duration;
        double progress;
    };
    const Progress progress[] = {
        {5, 10, 0.5}, {15, 10, 1.5}, // the panel passes it on; the strip limits what it draws
        {5, 0, 0},    {5, -2, 0},    {nan, 10, 0}, {5, nan, 0}, {5, inf, 0},
    };
    for (const auto& c : progress) {
        EXPECT_DOUBLE_EQ(timelineProgress(c.current, c.duration), c.progress)
            << c.current << "/" << c.duration;
    }
    const std::pair<double, double> limited[] = {{0.5, 0.5}, {-1, 0}, {3, 1}, {nan, 0}, {inf, 1}};
    for (const auto& [in, out] : limited) {
        EXPECT_DOUBLE_EQ(limitedFraction(in), out) << in;
    }

    struct Seek {
        double fraction;
        double duration;
        double seconds;
    };
    // The target is the limited fraction times the duration, so 1.5 of 10 s seeks to 10. An
    // infinite or undefined duration gives 0, because a seek must not be handed a time that is not
    // finite.
    const Seek seeks[] = {
        {0.5, 10, 5},  {1.0, 10, 10}, {1.5, 10, 10}, {0.5, 0, 0},  {0.5, -3, 0},
        {0.5, nan, 0}, {nan, 10, 0},  {0.5, inf, 0}, {0.0, 10, 0},
    };
    for (const auto& c : seeks) {
        const double seconds = scrubberSeekSeconds(c.fraction, c.duration);
        EXPECT_TRUE(std::isfinite(seconds));
        EXPECT_DOUBLE_EQ(seconds, c.seconds) << c.fraction << " of " << c.duration;
    }
}

TEST(ScrubberMapping, WaveformBarsFollowTheStripWidth) {
    struct Case {
        std::size_t samples;
        double width;
        std::size_t bars;
        double barWidth;
    };
    // The bar count follows the width, not the number of samples: 600 points give 300 bars, two
    // points apart. 100 points give 80 bars, not 50, so the bars stand 1.25 points apart and are
    // thinner.
    const Case cases[] = {
        {360, 600, 300, 1.5}, {10, 200, 100, 1.5}, {10, 100, 80, 1.0}, {1000, 1000, 500, 1.5}};
    for (const auto& c : cases) {
        std::vector<float> samples(c.samples);
        // A sawtooth of seven steps, so that neighbouring bars differ and a bar that takes the
        // wrong samples shows.
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<float>(i % 7) / 7.0f;
        }
        const auto bars = waveformBars(samples, c.width, 36);
        ASSERT_EQ(bars.size(), c.bars) << c.samples << " on " << c.width;
        EXPECT_DOUBLE_EQ(bars.front().width(), c.barWidth);
        EXPECT_DOUBLE_EQ(bars.back().x(),
                         static_cast<double>(c.bars - 1) / static_cast<double>(c.bars) * c.width);
        for (std::size_t i = 0; i < bars.size(); ++i) {
            // Each bar is the loudest of its own samples, at least one.
            const std::size_t first = i * c.samples / c.bars;
            // With 360 samples on 300 bars, bar 4 starts at 4 * 360 / 300 = 4 and ends before 5 *
            // 360 / 300 = 6, so it covers two samples. With 10 samples on 100 bars start and end
            // would meet, hence the at least one.
            const std::size_t end = std::min(std::max((i + 1) * c.samples / c.bars, first + 1), c.samples);
            const float loudest = *std::max_element(samples.begin() + first, samples.begin() + end);
            // A full sample reaches 0.46 of the strip's height each way from the centre, 16.56 of
            // 36 points; quiet ones keep 1.5 so that they stay visible.
            EXPECT_NEAR(bars[i].height() / 2, std::max(loudest * 0.46 * 36, 1.5), 1e-4) << i;
            EXPECT_DOUBLE_EQ(bars[i].center().y(), 18);
        }
    }
}

TEST(ScrubberMapping, WaveformSamplesAreLimitedAndNeverVanish) {
    // Ten samples on 200 points: each sample on ten neighbouring bars.
    std::vector<float> samples{0, 2.0f, nanf, -1, 0.5f, inff, 0.25f, 1, 0, 0.1f};
    const auto bars = waveformBars(samples, 200, 36);
    ASSERT_EQ(bars.size(), 100u);
    // Samples are limited to 0 to 1 first: 2.0 and infinity draw as full bars, -1 and the
    // undefined one as the 1.5 stub. The 100 bars take ten to a sample, so i / 10 finds the
    // sample.
    const double expectedHalf[] = {1.5,       0.46 * 36,        1.5,       1.5, 0.5 * 0.46 * 36,
                                   0.46 * 36, 0.25 * 0.46 * 36, 0.46 * 36, 1.5, 0.1 * 0.46 * 36};
    for (std::size_t i = 0; i < bars.size(); ++i) {
        EXPECT_NEAR(bars[i].height() / 2, expectedHalf[i / 10], 1e-4) << i;
    }
    EXPECT_DOUBLE_EQ(bars[0].height(), 3);
    EXPECT_NEAR(bars[10].height(), 0.92 * 36, 1e-4);

    // Nothing to draw, or no usable width to draw on, gives no bars at all; the caller need not
    // check first.
    EXPECT_TRUE(waveformBars({}, 600, 36).empty());
    EXPECT_TRUE(waveformBars({0.5f}, 0, 36).empty());
    EXPECT_TRUE(waveformBars({0.5f}, nan, 36).empty());
    EXPECT_TRUE(waveformBars({0.5f}, inf, 36).empty());
}

TEST(PlayerPanelMapping, TimeTextsReadUndefinedAndNegativeTimesAsZero) {
    const auto formatted = [](double seconds) {
        return QString::fromStdString(timeFormatter(seconds).value_or("0:00"));
    };
    for (const double seconds : {0.0, 65.0, 3723.0}) {
        // The formatter may answer nothing or an empty text; both must show as "0:00" in the
        // timeline.
        const QString expected = formatted(seconds).isEmpty() ? QStringLiteral("0:00") : formatted(seconds);
        EXPECT_EQ(timelineTimeText(seconds), expected) << seconds;
    }
    for (const double undefined : {nan, -5.0, -inf}) {
        EXPECT_EQ(timelineTimeText(undefined), timelineTimeText(0)) << undefined;
    }
    EXPECT_EQ(timelineTimeText(inf), "0:00");
}

TEST(PlayerSurface, PicturesFitInsideTheSurface) {
    struct Case {
        QSizeF picture;
        QRectF bounds;
        QRectF fitted;
    };
    // The smaller of the two scales wins and the rest is split evenly. 320x180 in 400x400 scales
    // by 1.25 to 400x225, leaving 87.5 above and below; 180x320 in 400x200 scales by 0.625 to
    // 112.5 wide, leaving 143.75 at each side. An empty picture or surface gives an empty
    // rectangle.
    const Case cases[] = {
        {{320, 180}, {0, 0, 400, 400}, {0, 87.5, 400, 225}},
        {{180, 320}, {0, 0, 400, 200}, {143.75, 0, 112.5, 200}},
        {{100, 100}, {10, 10, 50, 50}, {10, 10, 50, 50}},
        {{0, 0}, {0, 0, 400, 400}, {}},
        {{320, 180}, {0, 0, 0, 0}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(aspectFitRect(c.picture, c.bounds), c.fitted);
    }
}

} // namespace
} // namespace brimvale
