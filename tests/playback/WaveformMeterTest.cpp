/*
 * Checks the arithmetic behind waveform bars and audio meters with literal inputs and worked-out
 * results. The waveform tests cover the lift for display and two ways of folding new values into a
 * row of bars: one raises bars, the other overwrites a span. The meter tests follow a level from a
 * playback time to a position between 0 and 1, to the window there, and to decibels with a held
 * peak. Clock times are passed in, so nothing sleeps.
 */
#include "playback/AudioMeters.h"
#include "playback/WaveformMath.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace brimvale {
namespace {

using namespace std::chrono_literals;

// The size check keeps the loop from indexing past the shorter vector. ASSERT_EQ leaves this
// helper alone, so the calling test goes on with its next case.
void expectNear(const std::vector<float>& actual, const std::vector<float>& expected,
                float tolerance = 1e-4F) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "value " << i;
    }
}

struct NormaliseCase {
    std::vector<float> values;
    std::vector<float> shown;
};

TEST(WaveformTest, QuietMaterialIsLiftedForDisplay) {
    // The results fit a gain that brings the peak to 0.85, kept between 1 and 8, followed by a
    // power of 0.7. A peak of 0.1 would need 8.5, gets 8, and shows as 0.8 to the power 0.7 =
    // 0.8554. The -0.5 shows as 0 and does not count as a peak: its neighbour 0.01 still gets the
    // gain of 8.
    for (const auto& c : std::vector<NormaliseCase>{{{0.1F, 0.05F}, {0.8554F, 0.5266F}},
                                                    {{0.9F, 0.45F}, {0.9289F, 0.5718F}},
                                                    {{0, 0}, {0, 0}},
                                                    {{}, {}},
                                                    {{0.01F, -0.5F}, {0.1707F, 0}}}) {
        expectNear(normalizeWaveformForDisplay(c.values), c.shown);
    }
    // Channels are joined by the higher value per window before the lift, giving 0.3 and 0.4. The
    // peak 0.4 then gets a gain of 2.125.
    expectNear(mergeWaveform({2, {{0.2F, 0.4F}, {0.3F}}}), {0.7297F, 0.8925F});
    EXPECT_TRUE(mergeWaveform({2, {}}).empty());
    EXPECT_TRUE(mergeWaveform({2, {{}, {0.3F}}}).empty());
}

TEST(WaveformTest, TheTimelineMergeOnlyRaisesBars) {
    std::vector<float> incoming(720);
    for (std::size_t i = 0; i < incoming.size(); ++i) {
        incoming[i] = static_cast<float>(i % 7) / 10;
    }
    const auto bars = mergeTimelineWaveform({}, incoming, 360);
    ASSERT_EQ(bars.size(), 360U);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        EXPECT_EQ(bars[i], std::max(incoming[2 * i], incoming[2 * i + 1])) << "bar " << i;
    }

    const std::vector<float> few(180, 0.5F);
    // With 180 values for 360 bars, value j lands on bar 2j + 1. The even bars receive none and
    // keep the 0.25 they had.
    const auto sparse = mergeTimelineWaveform(std::vector<float>(360, 0.25F), few, 360);
    for (std::size_t i = 0; i < sparse.size(); ++i) {
        EXPECT_EQ(sparse[i], i % 2 == 0 ? 0.25F : 0.5F) << "bar " << i;
    }
    const auto lower = mergeTimelineWaveform(std::vector<float>(360, 0.75F), few, 360);
    EXPECT_EQ(lower, std::vector<float>(360, 0.75F));
    // With nothing incoming the existing bars come back unresized, one bar here despite the 360
    // asked for.
    EXPECT_EQ(mergeTimelineWaveform({0.3F}, {}, 360), std::vector<float>{0.3F});
    EXPECT_TRUE(mergeTimelineWaveform({0.3F}, {0.5F}, 0).empty());
}

TEST(WaveformTest, ASegmentReplacesTheBarsOfItsSpan) {
    std::vector<float> existing(360, 0.1F);
    const std::vector<float> segment(750, 0.6F);
    // 360 bars over 120 seconds are 3 bars a second, so the 30 seconds from second 30 cover bars
    // 90 up to, but not including, 180.
    const auto merged = mergeSegmentWaveform(existing, segment, 30, 30, 120.0);
    for (std::size_t i = 0; i < merged.size(); ++i) {
        EXPECT_EQ(merged[i], i >= 90 && i < 180 ? 0.6F : 0.1F) << "bar " << i;
    }
    // The last stretch of a clip ends at the last bar.
    const auto tail = mergeSegmentWaveform({}, segment, 118, 30, 120.0);
    // Second 118 starts at bar 354. The 30 seconds would run to bar 444, so the span is cut at
    // 360, and the bars before it are filled with 0.
    EXPECT_EQ(tail[353], 0.0F);
    EXPECT_EQ(tail[354], 0.6F);
    EXPECT_EQ(tail[359], 0.6F);
    // Without a source duration the segment stands for the whole waveform, unless there is one.
    EXPECT_EQ(mergeSegmentWaveform({}, {0.2F, 0.3F}, 0, 4, std::nullopt), (std::vector<float>{0.2F, 0.3F}));
    EXPECT_EQ(mergeSegmentWaveform({0.9F}, {0.2F, 0.3F}, 0, 4, 0.0), std::vector<float>{0.9F});
    EXPECT_EQ(mergeSegmentWaveform({0.9F}, {0.2F}, 0, 0, 10.0), std::vector<float>{0.9F});
}

struct DecibelCase {
    float level;
    float decibels;
};

TEST(MeterTest, LevelsInDecibels) {
    // The scale is 20 times the base-10 logarithm, held between -60 and 0. Zero, whose logarithm
    // is minus infinity, reads as the floor, and so does a NaN.
    for (const auto& c : std::vector<DecibelCase>{{1.0F, 0.0F},
                                                  {0.5F, -6.0206F},
                                                  {0.25F, -12.0412F},
                                                  {0.001F, -60.0F},
                                                  {0.0F, -60.0F},
                                                  {2.0F, 0.0F},
                                                  {std::numeric_limits<float>::quiet_NaN(), -60.0F},
                                                  {std::numeric_limits<float>::infinity(), 0.0F},
                                                  {-std::numeric_limits<float>::infinity(), -60.0F}}) {
        EXPECT_NEAR(meterDecibels(c.level), c.decibels, 1e-3) << "level " << c.level;
    }
}

TEST(MeterTest, WhereThePlaybackStandsInAnEnvelope) {
    EXPECT_DOUBLE_EQ(playbackEnvelopeRatio(30, 0, 120, 120), 0.25);
    EXPECT_DOUBLE_EQ(playbackEnvelopeRatio(75, 60, 30, 30), 0.5);
    EXPECT_DOUBLE_EQ(playbackEnvelopeRatio(75, 60, 30, 0), 0.5);
    // The fourth argument divides when it is above 0, otherwise the third does: 15 seconds in
    // gives 15/20 = 0.75 here and 15/30 = 0.5 in the line before.
    EXPECT_DOUBLE_EQ(playbackEnvelopeRatio(75, 60, 30, 20), 0.75);
    EXPECT_DOUBLE_EQ(playbackEnvelopeRatio(50, 60, 30, 30), 0.0);
    // The divisor has a floor of 0.1, which keeps two zero lengths from dividing by zero: 0.05/0.1
    // = 0.5.
    EXPECT_DOUBLE_EQ(playbackEnvelopeRatio(0.05, 0, 0, 0), 0.5);
    EXPECT_DOUBLE_EQ(sourceEnvelopeRatio(30, 120, 60), 0.25);
    EXPECT_DOUBLE_EQ(sourceEnvelopeRatio(30, 0, 60), 0.5);
    EXPECT_DOUBLE_EQ(sourceEnvelopeRatio(90, 60, 60), 1.0);
    // Times and lengths that are not numbers stand at the start; an infinite time at the end.
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_DOUBLE_EQ(playbackEnvelopeRatio(nan, 0, 120, 120), 0.0);
    EXPECT_DOUBLE_EQ(playbackEnvelopeRatio(30, nan, 120, 120), 0.0);
    EXPECT_DOUBLE_EQ(playbackEnvelopeRatio(30, 0, nan, nan), 0.0);
    EXPECT_DOUBLE_EQ(playbackEnvelopeRatio(inf, 0, 120, 120), 1.0);
    EXPECT_DOUBLE_EQ(playbackEnvelopeRatio(30, 0, inf, inf), 0.0);
    EXPECT_DOUBLE_EQ(sourceEnvelopeRatio(nan, 120, 60), 0.0);
    EXPECT_DOUBLE_EQ(sourceEnvelopeRatio(30, nan, nan), 0.0);
    EXPECT_DOUBLE_EQ(sourceEnvelopeRatio(inf, 120, 60), 1.0);
}

TEST(MeterTest, MetersReadTheNearestWindowOfEachChannel) {
    std::vector<float> ramp(480);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        // Window i holds i/1000, so a level read back names the window it came from.
        ramp[i] = static_cast<float>(i) / 1000;
    }
    const AudioMeterEnvelope envelope{120, {ramp, ramp, {}}};
    // 479 × 0.25 = 119.75: window 120.
    EXPECT_EQ(meterLevels(envelope, 0.25, {true, true, true, true}), (MeterLevels{0.12F, 0.12F, 0, 0}));
    EXPECT_EQ(meterLevels(envelope, 0.25, {true, false, true, true}), (MeterLevels{0.12F, 0, 0, 0}));
    EXPECT_EQ(meterLevels(envelope, 1.0, {}), (MeterLevels{0.479F, 0.479F, 0, 0}));
    // Four levels come back even from five channels. The 3.0 is cut to full scale, and channels
    // without a flag of their own count as on.
    EXPECT_EQ(meterLevels({1, {{0.2F, 3.0F}, {0.1F}, {0.3F}, {0.4F}, {0.5F}}}, 1.0, {true}),
              (MeterLevels{1.0F, 0.1F, 0.3F, 0.4F}));
    // A window that is not a number reads as silence, an infinite one as full scale.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(meterLevels({1, {{nan}, {std::numeric_limits<float>::infinity()}, {-1.0F}}}, 0.5, {}),
              (MeterLevels{0, 1.0F, 0, 0}));
    EXPECT_EQ(meterLevels(envelope, std::nan(""), {}), (MeterLevels{0, 0, 0, 0}));
}

TEST(MeterTest, APeakIsHeldForASecondThenDrops) {
    using Clock = PeakHoldState::Clock;
    const Clock::time_point start{};
    PeakHoldState hold;
    hold.apply({0.5F, 0, 0, 0}, start);
    EXPECT_NEAR(hold.peakHoldDB[0], -6.0206F, 1e-3);
    EXPECT_EQ(hold.peakHoldDB[1], -60.0F);

    hold.apply({0.25F, 0, 0, 0}, start + 200ms);
    EXPECT_NEAR(hold.peakHoldDB[0], -6.0206F, 1e-3);
    hold.apply({0.25F, 0, 0, 0}, start + 999ms);
    EXPECT_NEAR(hold.peakHoldDB[0], -6.0206F, 1e-3);
    // At exactly 1000 ms the hold has run out. The peak drops to the level of this call, not to
    // the floor, and a new second of holding starts.
    hold.apply({0.25F, 0, 0, 0}, start + 1000ms);
    EXPECT_NEAR(hold.peakHoldDB[0], -12.0412F, 1e-3);
    EXPECT_EQ(hold.holdUntil[0], start + 2000ms);
    // A higher level takes over at once.
    hold.apply({1.0F, 0, 0, 0}, start + 1100ms);
    EXPECT_EQ(hold.peakHoldDB[0], 0.0F);
    EXPECT_EQ(hold.holdUntil[0], start + 2100ms);
}

TEST(MeterTest, SilentEnvelopesAreRecognised) {
    // 0.0005 still counts as silence, while 0.0006 in one channel makes the whole envelope
    // audible.
    EXPECT_FALSE(hasAudibleValue({{0.0005F, 0}, {0.0001F}}));
    EXPECT_TRUE(hasAudibleValue({{0.0005F, 0}, {0.0006F}}));
    EXPECT_FALSE(hasAudibleValue({}));
}

} // namespace
} // namespace brimvale
