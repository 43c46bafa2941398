#include "PreviewTestSupport.h"
#include "playback/DiskAudio.h"
#include "playback/PlaybackTestSupport.h"
#include "preview/AudioMeterPanel.h"
#include "preview/CameraCardPreviewStore.h"
#include "preview/PlayerPanelView.h"
#include "support/AccessibleToggle.h"

#include <QToolButton>
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace brimvale {
namespace {

using namespace std::chrono_literals;
using testsupport::processEventsUntil;

constexpr std::array<int, 4> switchTones{400, 600, 800, 1000};
constexpr std::size_t switchRate = 48000;
// 50 ms: a whole number of cycles of every tone, so that the tones are measured apart exactly.
constexpr std::size_t switchBlock = 2400;
// A switch is heard within this many frames of the toggle.
constexpr std::size_t switchHeardWithin = switchRate / 4;
// At most this long a silence at a switch: 20 ms.
constexpr std::size_t switchLongestGap = switchRate / 50;

constexpr double switchChunkSeconds = 4;

using Switches = std::array<bool, 4>;

std::string switchesText(const Switches& on, int channels) {
    std::string text;
    for (int i = 0; i < channels; ++i) {
        text += on[static_cast<std::size_t>(i)] ? '1' : '0';
    }
    return text;
}

// Every single mute and every pair of the clip's channels, the others on.
std::vector<Switches> singleAndPairMutes(int channels) {
    std::vector<Switches> sets;
    for (int a = 0; a < channels; ++a) {
        Switches one{true, true, true, true};
        one[static_cast<std::size_t>(a)] = false;
        sets.push_back(one);
    }
    for (int a = 0; a < channels; ++a) {
        for (int b = a + 1; b < channels; ++b) {
            Switches two{true, true, true, true};
            two[static_cast<std::size_t>(a)] = false;
            two[static_cast<std::size_t>(b)] = false;
            sets.push_back(two);
        }
    }
    return sets;
}

// One state of the switches on a stretch of the recording, in stereo frames.
struct HeardSpan {
    std::size_t from;
    std::size_t to;
    Switches on;
    // The state before: a tone it had on is heard from `from` on, a tone it had off only once the switch
    // has had its time.
    Switches before;
};

bool isSilentFrame(const std::vector<float>& stereo, std::size_t frame) {
    return std::abs(stereo[frame * 2]) < 1e-4F && std::abs(stereo[frame * 2 + 1]) < 1e-4F;
}

std::size_t longestSilence(const std::vector<float>& stereo, std::size_t from, std::size_t to) {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (std::size_t frame = from; frame < std::min(to, stereo.size() / 2); ++frame) {
        run = isSilentFrame(stereo, frame) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// The first and one past the last frame with sound.
std::pair<std::size_t, std::size_t> soundingRange(const std::vector<float>& stereo) {
    const std::size_t frames = stereo.size() / 2;
    std::size_t first = 0;
    while (first < frames && isSilentFrame(stereo, first)) {
        ++first;
    }
    std::size_t last = frames;
    while (last > first && isSilentFrame(stereo, last - 1)) {
        --last;
    }
    return {first, last};
}

// Each tone muted on the span is absent from the switch's time on, each tone on is present in every block
// on both outputs (a mean of the channels on, so at 0.4 over their count, less where a block holds a
// segment boundary), and a switch leaves no gap.
void expectHeard(const std::vector<float>& stereo, const HeardSpan& span, int channels,
                 const std::string& label) {
    const int audible = static_cast<int>(std::count(span.on.begin(), span.on.begin() + channels, true));
    for (std::size_t at = span.from; at + switchBlock <= std::min(span.to, stereo.size() / 2);
         at += switchBlock) {
        for (int output = 0; output < 2; ++output) {
            for (int c = 0; c < channels; ++c) {
                const auto i = static_cast<std::size_t>(c);
                const double amplitude =
                    test::blockToneAmplitude(stereo, output, at, switchBlock, switchTones[i]);
                const double seconds = static_cast<double>(at) / switchRate;
                if (!span.on[i] && at >= span.from + switchHeardWithin) {
                    // A heard tone is at 0.1 at least; a click at a segment boundary spreads a little.
                    EXPECT_LT(amplitude, 0.03)
                        << label << ": CH" << c + 1 << " muted but heard at " << seconds;
                } else if (span.on[i] && (span.before[i] || at >= span.from + switchHeardWithin)) {
                    EXPECT_GT(amplitude, 0.4 / audible * 0.2)
                        << label << ": CH" << c + 1 << " on but missing at " << seconds;
                }
            }
        }
    }
    // A switch between two states with sound: no silence around it.
    const bool heardAround =
        span.on != span.before &&
        std::any_of(span.on.begin(), span.on.begin() + channels, [](bool on) { return on; }) &&
        std::any_of(span.before.begin(), span.before.begin() + channels, [](bool on) { return on; });
    if (heardAround) {
        const std::size_t from = span.from > switchRate / 4 ? span.from - switchRate / 4 : 0;
        EXPECT_LE(longestSilence(stereo, from, std::min(span.to, span.from + switchRate / 4)),
                  switchLongestGap)
            << label << ": a gap at the switch";
    }
}

struct SwitchClip {
    const char* name;
    int channels;
    // One stream of all the channels rather than one mono stream each.
    bool oneStream;
    double seconds;
    test::SmallPicture picture;
    const char* extension = ".MXF";
};

void PrintTo(const SwitchClip& c, std::ostream* out) {
    *out << c.name;
}

class ProxyChannelSwitchTest : public ::testing::TestWithParam<SwitchClip> {
protected:
    void SetUp() override {
        if (!test::hasMediaTools()) {
            GTEST_SKIP() << "ffmpeg or ffprobe is missing; no clip can be made";
        }
        const SwitchClip& c = GetParam();
        const std::vector<int> tones(switchTones.begin(), switchTones.begin() + c.channels);
        const auto file = card / (std::string(c.name) + c.extension);
        if (c.oneStream) {
            test::makeOneStreamClip(file, tones, c.seconds, c.picture);
        } else {
            test::makeMonoStreamsClip(file, tones, c.seconds, c.picture);
        }
        PreviewStoreOptions options = PreviewStoreOptions::standard();
        options.tools = test::installedTools();
        options.temporaryDirectory = temporary.path();
        options.proxyChunkSeconds = switchChunkSeconds;
        store = std::make_unique<CameraCardPreviewStore>(options);
        panel = std::make_unique<PlayerPanelView>(*store);
        panel->resize(600, 900);
        panel->show();
        store->load(card.path());
        ASSERT_TRUE(test::loadEnds(*store));
        ASSERT_TRUE(processEventsUntil([&] { return store->clips().size() == 1; }, 60s));
        clip = store->clips().front();
    }
    void TearDown() override {
        panel.reset();
        store.reset();
    }

    // Toggles the meter buttons as an assistive tool does until the switches are `on`; returns the frame
    // the recording had reached.
    std::size_t setSwitches(const Switches& on) {
        const std::size_t reached = recordedFrames();
        // Channels coming on first: toggled one at a time, the other order would pass through a moment with
        // every channel off (from 110 to 001, say), a silence the switch itself does not make.
        for (const bool turningOn : {true, false}) {
            for (int c = 0; c < 4; ++c) {
                const bool wanted = on[static_cast<std::size_t>(c)];
                if (wanted == turningOn && store->previewChannelIsEnabled(c) != wanted) {
                    EXPECT_TRUE(testsupport::toggleAsAssistiveTool(panel->meters()->muteButton(c)));
                }
            }
        }
        return reached;
    }
    // The stereo frames the device has written so far (a few milliseconds may still be buffered).
    std::size_t recordedFrames() const {
        std::error_code error;
        const auto size = std::filesystem::file_size(audio.file(), error);
        return error ? 0 : static_cast<std::size_t>(size) / (2 * sizeof(float));
    }
    // Plays the clip from its start, setting the switches as scheduled on its timeline, to its end; then
    // checks every stretch of the recording between two switches.
    void playWithSwitches(const std::vector<std::pair<double, Switches>>& schedule) {
        setSwitches({true, true, true, true});
        store->selectClip(clip);
        store->togglePlayback();
        std::vector<std::size_t> frames;
        for (const auto& [time, on] : schedule) {
            ASSERT_TRUE(processEventsUntil([&] { return store->playbackCurrentTime() >= time; }, 60s))
                << "playback stopped before " << time << " s: " << store->playbackStatusText();
            frames.push_back(setSwitches(on));
        }
        const double seconds = GetParam().seconds;
        ASSERT_TRUE(processEventsUntil(
            [&] {
                return store->playbackCurrentTime() > seconds - 0.5 && store->player() &&
                       store->player()->reachedEnd() && !store->isPreparingPlayback();
            },
            60s));
        if (seconds > switchChunkSeconds) {
            EXPECT_GT(store->activeProxyStartTime(), 0) << "no segment boundary was crossed";
        }
        store->selectClip(clip);
        const std::vector<float> recorded = audio.recorded();
        const int channels = GetParam().channels;
        const auto [first, last] = soundingRange(recorded);
        // One device played the whole clip: the segments followed one another without a new player.
        EXPECT_NEAR(static_cast<double>(last - first) / switchRate, seconds, 0.3);
        Switches before{true, true, true, true};
        expectHeard(recorded, {first, frames.front(), before, before}, channels, "before the first switch");
        for (std::size_t i = 0; i < schedule.size(); ++i) {
            const Switches& on = schedule[i].second;
            const std::size_t to = i + 1 < schedule.size() ? frames[i + 1] : last;
            expectHeard(recorded, {frames[i], to, on, before}, channels,
                        "set while playing " + switchesText(on, channels));
            before = on;
        }
    }

    // A fresh preparation of the clip, the switches set while it runs (the first one builds the segment),
    // played for half a second: from the first sound on, the muted tones are never heard and the others
    // always are.
    void expectMutedFromTheFirstSound(const Switches& on) {
        const std::string label = std::string("set while preparing ") + switchesText(on, GetParam().channels);
        setSwitches({true, true, true, true});
        store->selectClip(clip);
        store->togglePlayback();
        ASSERT_TRUE(store->isPreparingPlayback()) << label;
        setSwitches(on);
        ASSERT_TRUE(processEventsUntil(
            [&] { return store->player() && store->isPlaying() && store->playbackCurrentTime() > 0.5; }, 60s))
            << label << ": " << store->playbackStatusText();
        // A new selection closes the device, so the recording is whole.
        store->selectClip(clip);
        const std::vector<float> recorded = audio.recorded();
        const auto [first, last] = soundingRange(recorded);
        if (std::none_of(on.begin(), on.begin() + GetParam().channels, [](bool b) { return b; })) {
            EXPECT_EQ(first, last) << label << ": sound with every channel muted";
            return;
        }
        ASSERT_GT(last - first, switchRate / 4) << label;
        expectHeard(recorded, {first, last, on, on}, GetParam().channels, label);
    }

    // At about real time, so that the segments ahead are built before they are due on a busy machine.
    test::DiskAudio audio{21};
    test::TempDir card;
    test::TempDir temporary;
    std::unique_ptr<CameraCardPreviewStore> store;
    std::unique_ptr<PlayerPanelView> panel;
    CameraCardClip clip;
};

// Every single mute and every pair, made while the clip is prepared and then one after another while it
// plays through a segment boundary: a proxy keeps its channels, and the player mutes them live.
TEST_P(ProxyChannelSwitchTest, EveryMuteIsHeardAtOnceAndNeverSilencesTheOthers) {
    const SwitchClip& c = GetParam();
    const auto sets = singleAndPairMutes(c.channels);
    for (const auto& on : sets) {
        expectMutedFromTheFirstSound(on);
    }

    // While playing: each set in turn, a little over half a second each, through a segment boundary.
    std::vector<std::pair<double, Switches>> schedule;
    double at = 0.5;
    for (const auto& on : sets) {
        schedule.emplace_back(at, on);
        at += 0.5;
    }
    if (c.channels == 4) {
        // All muted, then CH3 back alone: only its tone comes back.
        schedule.emplace_back(at, Switches{false, false, false, false});
        schedule.emplace_back(at + 0.5, Switches{false, false, true, false});
        at += 1.0;
    }
    schedule.emplace_back(at, Switches{true, true, true, true});
    ASSERT_LT(at + 0.5, c.seconds);
    playWithSwitches(schedule);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, ProxyChannelSwitchTest,
    ::testing::Values(SwitchClip{"OneMonoTrack", 1, false, 5, {"64x48", 25, "mpeg2video"}},
                      SwitchClip{"TwoMonoTracks", 2, false, 5, {"64x48", 25, "mpeg2video"}},
                      SwitchClip{"ThreeMonoTracks", 3, false, 5, {"64x48", 25, "mpeg2video"}},
                      SwitchClip{"FourMonoTracks", 4, false, 7.5, {"64x48", 25, "mpeg2video"}},
                      SwitchClip{"OneFourChannelTrack", 4, true, 7.5, {"64x48", 25, "mpeg2video"}}),
    [](const auto& info) { return std::string(info.param.name); });

class ProxySwitchBeforeABoundaryTest : public ProxyChannelSwitchTest {};

// A switch a second before a segment ends: the next segment, built ahead, plays on from the boundary with
// no longer a gap than at a boundary with no switch near.
TEST_P(ProxySwitchBeforeABoundaryTest, TheBoundaryGapIsNoLongerThanWithoutTheSwitch) {
    // Segments of 4 s: boundaries at 4 s, with no switch near, and at 8 s, a second after CH1 is muted.
    store->selectClip(clip);
    store->togglePlayback();
    std::vector<std::size_t> boundaries;
    std::size_t muted = 0;
    for (const double boundary : {4.0, 8.0}) {
        if (boundary == 8.0) {
            ASSERT_TRUE(processEventsUntil([&] { return store->playbackCurrentTime() >= 7; }, 60s));
            muted = setSwitches({false, true, true, true});
        }
        ASSERT_TRUE(processEventsUntil([&] { return store->activeProxyStartTime() >= boundary; }, 60s))
            << store->playbackStatusText();
        boundaries.push_back(recordedFrames());
    }
    ASSERT_TRUE(processEventsUntil([&] { return store->playbackCurrentTime() >= 9; }, 60s));
    store->selectClip(clip);
    const std::vector<float> recorded = audio.recorded();
    const auto around = [&](std::size_t frame) {
        return longestSilence(recorded, frame - switchRate / 2, frame + switchRate / 4);
    };
    const std::size_t without = around(boundaries[0]);
    const std::size_t with = around(boundaries[1]);
    EXPECT_LE(with, std::max(without, switchLongestGap)) << "without the switch: " << without << " frames";
    expectHeard(recorded,
                {muted, boundaries[1] + switchRate / 4, {false, true, true, true}, {true, true, true, true}},
                2, "muted before the boundary");
}

INSTANTIATE_TEST_SUITE_P(Clips, ProxySwitchBeforeABoundaryTest,
                         ::testing::Values(SwitchClip{
                             "TwoMonoTracks", 2, false, 10, {"64x48", 25, "mpeg2video"}}),
                         [](const auto& info) { return std::string(info.param.name); });

class ProxySwitchOfAHugeClipTest : public ProxyChannelSwitchTest {};

// A picture so large that a segment takes long to build: a mute made while it is built is in the first
// sound, and one made while it plays is heard at once.
TEST_P(ProxySwitchOfAHugeClipTest, AMuteIsHeardAtOnce) {
    expectMutedFromTheFirstSound({true, false, true, true});
    EXPECT_TRUE(store->proxyFile(clip.id + "#ch1111#t0")) << "not played through a proxy";
    playWithSwitches({{0.5, Switches{true, true, false, true}}, {1.2, Switches{true, true, true, true}}});
}

INSTANTIATE_TEST_SUITE_P(Clips, ProxySwitchOfAHugeClipTest,
                         ::testing::Values(SwitchClip{
                             "FourMonoTracks8200", 4, false, 2, {"8200x8200", 1, "mjpeg", "color"}, ".MOV"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace brimvale
