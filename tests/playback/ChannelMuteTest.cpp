/*
 * Checks how channel switches become signatures, how numbers are written as text, and how a file's
 * audio streams become a ChannelPlan. The first tests call pure functions on tables of values. The
 * last one makes real clips and follows them through ffprobe to the same plan, so it is skipped
 * where the media tools are absent.
 */
#include "playback/ChannelMute.h"

#include "PlaybackTestSupport.h"
#include "playback/ChannelPlan.h"

#include <gtest/gtest.h>
#include <optional>

namespace brimvale {
namespace {

TEST(ChannelMuteTest, SignaturesNameTheSwitchesOverTheChannelsCounted) {
    struct Case {
        std::vector<bool> enabled;
        int sourceChannels;
        const char* signature;
    };
    // A signature has one digit per channel, 1 for on, and is between one and four digits long:
    // six channels still give four digits and zero channels give one. Channels beyond the switch
    // list count as on, so {false} over three channels reads 011.
    const Case cases[] = {
        {{true, true, true, true}, 4, "1111"},
        {{true, false, true, true}, 4, "1011"},
        {{true, false, true, true}, 2, "10"},
        {{true, false, true, true}, 6, "1011"},
        {{false, true, true, true}, 1, "0"},
        {{false}, 0, "0"},
        {{false}, 3, "011"},
        {{}, 4, "1111"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(channelSignature(c.enabled, c.sourceChannels), c.signature) << c.sourceChannels;
    }
}

TEST(ChannelMuteTest, GainsAreWrittenWithAFullStopWhateverTheLocale) {
    // Digits past the requested places are rounded, not cut (12.3456 becomes 12.346), and short
    // values are padded with zeros.
    EXPECT_EQ(fixedDecimal(1.0 / 3.0, 4), "0.3333");
    EXPECT_EQ(fixedDecimal(12.3456, 3), "12.346");
    EXPECT_EQ(fixedDecimal(1, 4), "1.0000");
}

// `streams` is what a probe would report, in file order, and `plan` the whole result compared with
// it.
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

// The plan lists the mapping, the channels counted, the rate and, for a first-stream mapping, that
// stream's full channel count. Six mono streams are joined but count four; one six-channel stream
// counts four and still records 6.
INSTANTIATE_TEST_SUITE_P(
    Streams, ChannelPlanTest,
    ::testing::Values(
        PlanCase{"no audio", {}, {Mapping::firstStream, 0, std::nullopt}},
        PlanCase{"one stereo stream", {{2, 48000}}, {Mapping::firstStream, 2, 48000, 2}},
        PlanCase{"one mono stream", {{1, 44100}}, {Mapping::firstStream, 1, 44100, 1}},
        PlanCase{"two mono streams", {{1, 48000}, {1, 48000}}, {Mapping::joinedMonoStreams, 2, 48000}},
        PlanCase{"six mono streams join four",
                 {{1, 48000}, {1, 48000}, {1, 48000}, {1, 48000}, {1, 48000}, {1, 48000}},
                 {Mapping::joinedMonoStreams, 4, 48000}},
        // Only the stereo stream is mapped: two channels, not the four of all streams.
        PlanCase{"stereo then two mono",
                 {{2, 48000}, {1, 48000}, {1, 48000}},
                 {Mapping::firstStream, 2, 48000, 2}},
        // The proxy keeps all six apart; the switches count four.
        PlanCase{"six channels count four", {{6, 48000}, {2, 48000}}, {Mapping::firstStream, 4, 48000, 6}},
        PlanCase{"unknown rate", {{2, std::nullopt}}, {Mapping::firstStream, 2, std::nullopt, 2}}));

TEST(ChannelProbeTest, ListsTheAudioStreamsOfARealFile) {
    if (!test::hasMediaTools()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    test::TempDir dir;
    // The first two tones share the stereo stream and the other two get a mono stream each, the
    // first of them at 44100.
    const auto clip = test::makeStereoThenMonoClip(
        dir / "mixed.mov", {{300, 0.3}, {300, 0.3}, {500, 0.3, 44100}, {700, 0.3}}, 1);
    const FfprobeOptions options;
    EXPECT_EQ(probeAudioStreamsWithFFprobe(clip, options),
              (std::vector<AudioStreamLayout>{{2, 48000}, {1, 44100}, {1, 48000}}));
    EXPECT_EQ(probeAudioStreamChannelsWithFFprobe(clip, options), (std::vector<int>{2, 1, 1}));
    // This count adds up all streams, 2 + 1 + 1 = 4, while the plan below counts only the two
    // channels of the mapped stream.
    EXPECT_EQ(probeAudioChannelCountWithFFprobe(clip, options), 4);
    EXPECT_EQ(probeChannelPlan(clip, options), (ChannelPlan{Mapping::firstStream, 2, 48000, 2}));

    // A clip with video only gives an empty list and no count, rather than a count of zero.
    const auto silent = dir / "silent.mov";
    test::ffmpeg(
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-c:v", "mpeg4", silent.string()});
    EXPECT_TRUE(probeAudioStreamChannelsWithFFprobe(silent, options).empty());
    EXPECT_EQ(probeAudioChannelCountWithFFprobe(silent, options), std::nullopt);
    EXPECT_TRUE(probeAudioStreamChannelsWithFFprobe(dir / "missing.mov", options).empty());
}

} // namespace
} // namespace brimvale
