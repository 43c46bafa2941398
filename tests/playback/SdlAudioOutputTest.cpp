#include "playback/SdlAudioOutput.h"

#include "DiskAudio.h"
#include "playback/AudioRing.h"

#include <QScopeGuard>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <numbers>
#include <numeric>

namespace brimvale {
namespace {

using test::DiskAudio;

TEST(AudioRingTest, WrapsAroundAndNeverOverfills) {
    AudioRing ring(2, 5);
    const std::vector<float> frames{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(ring.write(frames.data(), 4), 4u);
    std::vector<float> out(10, 0);
    EXPECT_EQ(ring.read(out.data(), 3), 3u);
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4, 5, 6, 0, 0, 0, 0}));
    // Four free frames now, two of them before the end of the storage and two after the wrap.
    EXPECT_EQ(ring.write(frames.data(), 4), 4u);
    EXPECT_EQ(ring.write(frames.data(), 1), 0u);
    EXPECT_EQ(ring.read(out.data(), 5), 5u);
    EXPECT_EQ(out, (std::vector<float>{7, 8, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(ring.availableFrames(), 0u);
}

// Of the frames queued the first ones stay, the rest go, and what is written next follows them.
TEST(AudioRingTest, KeepsOnlyTheFirstFramesQueued) {
    AudioRing ring(1, 4);
    const std::vector<float> frames{1, 2, 3, 4};
    std::vector<float> out(4, 0);
    ASSERT_EQ(ring.write(frames.data(), 3), 3u);
    ASSERT_EQ(ring.read(out.data(), 2), 2u);
    ASSERT_EQ(ring.write(frames.data() + 3, 1), 1u);
    EXPECT_EQ(ring.keepFirst(1), 1u);
    EXPECT_EQ(ring.write(frames.data(), 3), 3u);
    EXPECT_EQ(ring.read(out.data(), 4), 4u);
    EXPECT_EQ(out, (std::vector<float>{3, 1, 2, 3}));
    EXPECT_EQ(ring.keepFirst(5), 0u);
}

// The application must still stop on SIGINT and SIGTERM while a sound device is open.
TEST(SdlAudioOutputTest, LeavesTheStopSignalsToTheApplication) {
    // From the default, as a shell starting the test in the background may have set them to be ignored,
    // and a library only takes signals that nobody handles.
    struct sigaction inherited[2]{};
    const int stopSignals[2]{SIGINT, SIGTERM};
    for (int i = 0; i < 2; ++i) {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ASSERT_EQ(::sigaction(stopSignals[i], &fallback, &inherited[i]), 0);
    }
    const auto restore = qScopeGuard([&] {
        for (int i = 0; i < 2; ++i) {
            ::sigaction(stopSignals[i], &inherited[i], nullptr);
        }
    });
    DiskAudio disk;
    AudioChannelMaskState mask;
    auto opening = SdlAudioOutput::open({2}, 48000, mask);
    ASSERT_TRUE(opening.output) << opening.error;
    for (const int signal : stopSignals) {
        struct sigaction action {};
        ASSERT_EQ(::sigaction(signal, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << signal;
    }
}

// Tones with a whole number of cycles in 1024 frames at 48 kHz.
constexpr double toneStep = 48000.0 / 1024;
// A switch's fade: 5 ms.
constexpr std::size_t fadeFrames = 240;

struct LiveMuteCase {
    const char* name;
    std::vector<int> trackChannels;
    std::vector<bool> switches;
    bool liveMute;
    // On the left output channel, per input channel's tone: before and after the switches change.
    std::vector<double> before;
    std::vector<double> after;
};

class LiveMuteTest : public testing::TestWithParam<LiveMuteCase> {};

// A switch changed between two callbacks is heard from the very next callback on, in full once its fade
// of 5 ms is over.
TEST_P(LiveMuteTest, TakesEffectAtTheNextCallback) {
    const auto& c = GetParam();
    // About twice real time: a test thread held off by a busy machine still switches while the sound plays.
    DiskAudio disk(10);
    AudioChannelMaskState mask;
    auto opening = SdlAudioOutput::open(c.trackChannels, 48000, mask);
    ASSERT_TRUE(opening.output) << opening.error;
    auto& output = *opening.output;
    output.setLiveMute(c.liveMute);
    const int channels = std::accumulate(c.trackChannels.begin(), c.trackChannels.end(), 0);
    const std::size_t frames = 48000;
    std::vector<float> sound(frames * static_cast<std::size_t>(channels));
    for (std::size_t k = 0; k < frames; ++k) {
        for (int ch = 0; ch < channels; ++ch) {
            const double frequency = toneStep * (8 + 16 * ch);
            sound[k * static_cast<std::size_t>(channels) + static_cast<std::size_t>(ch)] = static_cast<float>(
                0.4 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(k) / 48000));
        }
    }
    ASSERT_EQ(output.ring().write(sound.data(), frames), frames);
    output.setPaused(false);
    ASSERT_TRUE(test::waitUntil([&] { return output.callbacks() >= 5; }));
    std::int64_t switchedAt = 0;
    output.betweenCallbacks([&] {
        mask.setEnabled(c.switches);
        switchedAt = output.framesPlayed();
    });
    ASSERT_TRUE(test::waitUntil([&] { return output.ring().availableFrames() == 0; }));
    const auto drained = output.callbacks();
    ASSERT_TRUE(test::waitUntil([&] { return output.callbacks() >= drained + 2; }));
    opening.output.reset();

    const auto played = disk.recorded();
    const std::size_t start = test::firstSoundingFrame(played);
    ASSERT_LT(start + frames, played.size() / 2);
    ASSERT_GT(switchedAt, 0);
    // The boundary is where the frames played stood between two callbacks: not always a whole number of
    // blocks, as SDL hands a busy callback a shorter block now and then.
    const std::size_t switchFrame = start + static_cast<std::size_t>(switchedAt);
    for (int ch = 0; ch < channels; ++ch) {
        const double frequency = toneStep * (8 + 16 * ch);
        SCOPED_TRACE(frequency);
        EXPECT_NEAR(test::blockToneAmplitude(played, 0, switchFrame - 1024, 1024, frequency), c.before[ch],
                    0.01);
        EXPECT_NEAR(test::blockToneAmplitude(played, 0, switchFrame + fadeFrames, 1024, frequency),
                    c.after[ch], 0.01);
    }
}

// Four mono tracks of low tones, switched on and off one after another down to silence and back: at a
// switch the sound never moves from one sample to the next by more than steady play does, and once the
// fade is over the switched channels are gone or back in full, by the mean of those on.
TEST(SdlAudioOutputTest, ASwitchFadesWithoutAStep) {
    DiskAudio disk(10);
    AudioChannelMaskState mask;
    auto opening = SdlAudioOutput::open({1, 1, 1, 1}, 48000, mask);
    ASSERT_TRUE(opening.output) << opening.error;
    auto& output = *opening.output;
    // Whole cycles in 960 frames, so that the callbacks' blocks of 1024 cut them anywhere; started off
    // zero, so that the first frame sounds.
    const std::size_t block = 960;
    const std::vector<double> frequencies{100, 150, 250, 350};
    // Ten seconds, fed as the ring has room, of which the switches take about one.
    const std::size_t available = 480000;
    std::vector<float> sound(available * 4);
    for (std::size_t k = 0; k < available; ++k) {
        for (std::size_t ch = 0; ch < 4; ++ch) {
            sound[k * 4 + ch] = static_cast<float>(
                0.4 * std::sin(2 * std::numbers::pi * frequencies[ch] * static_cast<double>(k) / 48000 +
                               std::numbers::pi / 4));
        }
    }
    std::size_t frames = 0;
    const auto feed = [&] {
        frames += output.ring().write(sound.data() + frames * 4, available - frames);
    };
    feed();
    // The highest tone alone, and silence, are among the states, each held for six callbacks.
    const std::vector<std::vector<bool>> states{{true, false, true, true},   {true, false, false, true},
                                                {false, false, false, true}, {false, false, false, false},
                                                {true, false, false, false}, {true, true, true, true},
                                                {false, true, false, true}};
    std::vector<std::size_t> switchedAt;
    output.setPaused(false);
    const auto playSixCallbacks = [&] {
        const auto callbacks = output.callbacks();
        return test::waitUntil([&] {
            feed();
            return output.callbacks() >= callbacks + 6;
        });
    };
    for (const auto& state : states) {
        ASSERT_TRUE(playSixCallbacks());
        output.betweenCallbacks([&] {
            mask.setEnabled(state);
            switchedAt.push_back(static_cast<std::size_t>(output.framesPlayed()));
        });
    }
    ASSERT_TRUE(playSixCallbacks());
    ASSERT_LT(frames, available);
    ASSERT_TRUE(test::waitUntil([&] { return output.ring().availableFrames() == 0; }));
    const auto drained = output.callbacks();
    ASSERT_TRUE(test::waitUntil([&] { return output.callbacks() >= drained + 2; }));
    opening.output.reset();

    const auto played = disk.recorded();
    const std::size_t start = test::firstSoundingFrame(played);
    ASSERT_LT(start + frames, played.size() / 2);
    const auto step = [&](std::size_t frame) {
        return std::abs(played[(start + frame) * 2] - played[(start + frame - 1) * 2]);
    };
    float steady = 0;
    float atSwitch = 0;
    std::size_t next = 0;
    // The sound's last frame, where the ring runs dry, is left out.
    for (std::size_t frame = 1; frame + 1 < frames; ++frame) {
        while (next < switchedAt.size() && frame > switchedAt[next] + fadeFrames + 1) {
            ++next;
        }
        const bool switching = next < switchedAt.size() && frame + 1 >= switchedAt[next];
        float& largest = switching ? atSwitch : steady;
        largest = std::max(largest, step(frame));
    }
    EXPECT_GT(atSwitch, 0.0F);
    EXPECT_LE(atSwitch, steady);
    for (std::size_t i = 0; i < states.size(); ++i) {
        SCOPED_TRACE(i);
        const double on = static_cast<double>(std::count(states[i].begin(), states[i].end(), true));
        ASSERT_LT(switchedAt[i] + fadeFrames + block, frames);
        for (std::size_t ch = 0; ch < 4; ++ch) {
            EXPECT_NEAR(test::blockToneAmplitude(played, 0, start + switchedAt[i] + fadeFrames, block,
                                                 frequencies[ch]),
                        states[i][ch] ? 0.4 / on : 0.0, 0.005)
                << ch;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tracks, LiveMuteTest,
    testing::Values(
        LiveMuteCase{"FourChannelsOneMuted",
                     {4},
                     {true, false, true, true},
                     true,
                     {0.1, 0.1, 0.1, 0.1},
                     {0.4 / 3, 0, 0.4 / 3, 0.4 / 3}},
        // Tracks mix by the law of one track of all their channels: as loud as a proxy that joins them.
        LiveMuteCase{"StereoAndTwoMonoTracksEachMutedAlone",
                     {2, 1, 1},
                     {true, true, false, true},
                     true,
                     {0.1, 0.1, 0.1, 0.1},
                     {0.4 / 3, 0.4 / 3, 0, 0.4 / 3}},
        LiveMuteCase{"AllMutedIsSilence",
                     {2, 1},
                     {false, false, false, true},
                     true,
                     {0.4 / 3, 0.4 / 3, 0.4 / 3},
                     {0, 0, 0}},
        LiveMuteCase{
            "ProxySoundKeepsItsBuiltInMix", {2}, {false, true, true, true}, false, {0.4, 0}, {0.4, 0}},
        LiveMuteCase{"TracksAsTheyAreAreAveraged",
                     {2, 1},
                     {false, false, false, true},
                     false,
                     {0.2, 0, 0.2},
                     {0.2, 0, 0.2}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace brimvale
