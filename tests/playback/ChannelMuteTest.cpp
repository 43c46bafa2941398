#include "playback/ChannelMute.h"

#include "PlaybackTestSupport.h"
#include "playback/ChannelPlan.h"

#include <gtest/gtest.h>
#include <optional>

namespace brimvale {
namespace {

struct MuteCase {
    const char* name;
    std::vector<bool> enabled;
    int sourceChannels;
    std::string signature;
    std::optional<std::string> filter;
};

void PrintTo(const MuteCase& c, std::ostream* out) {
    *out << c.name;
}

const std::vector<MuteCase>& muteCases() {
    static const std::vector<MuteCase> cases{
        {"all on, four channels", {true, true, true, true}, 4, "1111", std::nullopt},
        {"second of four muted",
         {true, false, true, true},
         4,
         "1011",
         "pan=stereo|c0=0.3333*c0+0.3333*c2+0.3333*c3|c1=0.3333*c0+0.3333*c2+0.3333*c3"},
        {"second of two muted", {true, false, true, true}, 2, "10", "pan=stereo|c0=1.0000*c0|c1=1.0000*c0"},
        {"only the first of two on",
         {true, false, false, false},
         2,
         "10",
         "pan=stereo|c0=1.0000*c0|c1=1.0000*c0"},
        {"third and fourth on",
         {false, false, true, true},
         4,
         "0011",
         "pan=stereo|c0=0.5000*c2+0.5000*c3|c1=0.5000*c2+0.5000*c3"},
        {"six channels count as four",
         {true, false, true, true},
         6,
         "1011",
         "pan=stereo|c0=0.3333*c0+0.3333*c2+0.3333*c3|c1=0.3333*c0+0.3333*c2+0.3333*c3"},
        {"mono muted", {false, true, true, true}, 1, "0", "volume=0"},
        {"no channels count as one", {false}, 0, "0", "volume=0"},
        {"all of three muted", {false, false, false, true}, 3, "000", "volume=0"},
        {"missing switches count as on",
         {false},
         3,
         "011",
         "pan=stereo|c0=0.5000*c1+0.5000*c2|c1=0.5000*c1+0.5000*c2"},
    };
    return cases;
}

class MuteTextTest : public ::testing::TestWithParam<MuteCase> {};

TEST_P(MuteTextTest, SignatureAndFilterNameTheSameSwitches) {
    const auto& c = GetParam();
    EXPECT_EQ(channelSignature(c.enabled, c.sourceChannels), c.signature);
    EXPECT_EQ(makePreviewAudioFilter(c.enabled, c.sourceChannels), c.filter);
}

// Every filter the switches can give must be one ffmpeg accepts, over a sound of that many channels.
TEST_P(MuteTextTest, FfmpegAcceptsTheFilter) {
    const auto& c = GetParam();
    if (!test::hasMediaTools()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const auto filter = makePreviewAudioFilter(c.enabled, c.sourceChannels);
    if (!filter) {
        return;
    }
    static const char* layouts[] = {"mono", "stereo", "3.0", "quad"};
    const int channels = std::clamp(c.sourceChannels, 1, 4);
    const auto result = testsupport::runProgram(
        {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
         std::string("anullsrc=channel_layout=") + layouts[channels - 1] + ":duration=0.1", "-af", *filter,
         "-f", "null", "-"});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Switches, MuteTextTest, ::testing::ValuesIn(muteCases()));

// What a proxy segment plays while the switches differ from those it was built with: exactly the new
// switches where its two channels are still apart or nothing is left on; otherwise its mix cannot follow,
// and neither a muted channel nor silence for the channels left on would be right.
TEST(ChannelMuteTest, ProxyLiveSwitchesFollowOnlyWhereTheMixAllows) {
    struct Case {
        const char* built;
        std::vector<bool> now;
        std::optional<std::vector<bool>> live;
    };
    const std::vector<bool> both{true, true};
    const std::vector<bool> none{false, false};
    const Case cases[] = {
        {"11", {true, true, true, true}, both},
        {"11", {true, false, true, true}, std::vector<bool>{true, false}},
        {"11", {false, true, false, false}, std::vector<bool>{false, true}},
        {"11", {false, false, true, true}, none},
        // Built with the second muted: both channels carry the first.
        {"10", {true, false}, both},
        {"10", {true, true}, std::nullopt},
        {"10", {false, true}, std::nullopt},
        {"10", {false, false}, none},
        {"1", {true, false}, both},
        {"1", {false, true}, none},
        {"0", {true, true}, std::nullopt},
        // Three or four channels mixed into two.
        {"1111", {true, true, true, true}, both},
        {"1111", {true, false, true, true}, std::nullopt},
        {"1011", {true, true, true, true}, std::nullopt},
        {"0011", {false, false, true, true}, both},
        {"0011", {false, false, true, false}, std::nullopt},
        {"1011", {false, false, false, false}, none},
        {"111", {true, true, false, true}, std::nullopt},
        {"111", {true, true, true, false}, both},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.built) + " now " + channelSignature(c.now, 4));
        EXPECT_EQ(proxyLiveSwitches(c.built, c.now), c.live);
    }
}

TEST(ChannelMuteTest, GainsAreWrittenWithAFullStopWhateverTheLocale) {
    EXPECT_EQ(fixedDecimal(1.0 / 3.0, 4), "0.3333");
    EXPECT_EQ(fixedDecimal(12.3456, 3), "12.346");
    EXPECT_EQ(fixedDecimal(1, 4), "1.0000");
}

struct PlanCase {
    const char* name;
    std::vector<AudioStreamLayout> streams;
    ChannelPlan plan;
};

void PrintTo(const PlanCase& c, std::ostream* out) {
    *out << c.name;
}

using Mapping = ChannelPlan::Mapping;

class ChannelPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(ChannelPlanTest, CountsOnlyTheMappedChannels) {
    EXPECT_EQ(planChannels(GetParam().streams), GetParam().plan);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ChannelPlanTest,
    ::testing::Values(
        PlanCase{"no audio", {}, {Mapping::firstStream, 0, std::nullopt}},
        PlanCase{"one stereo stream", {{2, 48000}}, {Mapping::firstStream, 2, 48000}},
        PlanCase{"one mono stream", {{1, 44100}}, {Mapping::firstStream, 1, 44100}},
        PlanCase{"two mono streams", {{1, 48000}, {1, 48000}}, {Mapping::joinedMonoStreams, 2, 48000}},
        PlanCase{"six mono streams join four",
                 {{1, 48000}, {1, 48000}, {1, 48000}, {1, 48000}, {1, 48000}, {1, 48000}},
                 {Mapping::joinedMonoStreams, 4, 48000}},
        // Only the stereo stream is mapped: two channels, not the four of all streams.
        PlanCase{
            "stereo then two mono", {{2, 48000}, {1, 48000}, {1, 48000}}, {Mapping::firstStream, 2, 48000}},
        PlanCase{"six channels count four", {{6, 48000}, {2, 48000}}, {Mapping::firstStream, 4, 48000}},
        PlanCase{"unknown rate", {{2, std::nullopt}}, {Mapping::firstStream, 2, std::nullopt}}));

TEST(ChannelProbeTest, ListsTheAudioStreamsOfARealFile) {
    if (!test::hasMediaTools()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    test::TempDir dir;
    const auto clip = test::makeStereoThenMonoClip(
        dir / "mixed.mov", {{300, 0.3}, {300, 0.3}, {500, 0.3, 44100}, {700, 0.3}}, 1);
    const FfprobeOptions options;
    EXPECT_EQ(probeAudioStreamsWithFFprobe(clip, options),
              (std::vector<AudioStreamLayout>{{2, 48000}, {1, 44100}, {1, 48000}}));
    EXPECT_EQ(probeAudioStreamChannelsWithFFprobe(clip, options), (std::vector<int>{2, 1, 1}));
    EXPECT_EQ(probeAudioChannelCountWithFFprobe(clip, options), 4);
    EXPECT_EQ(probeChannelPlan(clip, options), (ChannelPlan{Mapping::firstStream, 2, 48000}));

    const auto silent = dir / "silent.mov";
    test::ffmpeg(
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-c:v", "mpeg4", silent.string()});
    EXPECT_TRUE(probeAudioStreamChannelsWithFFprobe(silent, options).empty());
    EXPECT_EQ(probeAudioChannelCountWithFFprobe(silent, options), std::nullopt);
    EXPECT_TRUE(probeAudioStreamChannelsWithFFprobe(dir / "missing.mov", options).empty());
}

} // namespace
} // namespace brimvale
