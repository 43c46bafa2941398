/*
 * Checks the peak envelopes measured from audio, from the ffmpeg command line up to whole files.
 * The first tests need no tools: they compare argument lists, window sizes and the peaks
 * PeakWindows collects from raw frames. The EnvelopeAnalysisTest fixture then makes clips with
 * known tone levels and runs analyzeAudioEnvelopeWithFFmpeg, which reads the mapped channels over
 * an optional range, and analyzeAudioEnvelope, which joins the channels of the streams. The last
 * test covers that joining on plain lists.
 */
#include "PlaybackTestSupport.h"
#include "playback/FfmpegEnvelope.h"
#include "playback/TrackEnvelope.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace brimvale {
namespace {

using Mapping = ChannelPlan::Mapping;
using test::TempDir;

// Expected in every command ahead of `-i`, because ffmpeg applies such options to the input that
// follows them. The lists are compared word for word, so any change to the accepted protocols or
// formats has to be made here too.
const std::vector<std::string> guard{
    "-protocol_whitelist", "file", "-format_whitelist",
    "mov,mp4,m4a,3gp,3g2,mj2,mxf,mpegts,avi,matroska,webm,wav,w64,aiff,mp3,flac,"
    "caf,image2"};

// One plan, the stream it should lead to, and the arguments that differ between cases: `before`
// goes ahead of the guard and the input, `after` between the input and the output format.
struct StreamCase {
    const char* name;
    ChannelPlan plan;
    EnvelopeStream stream;
    std::optional<double> start;
    std::optional<double> duration;
    std::vector<std::string> before;
    std::vector<std::string> after;
};

void PrintTo(const StreamCase& c, std::ostream* out) {
    *out << c.name;
}

class EnvelopeArgumentsTest : public ::testing::TestWithParam<StreamCase> {};

// The 4 is the channel limit. The stream is checked first and then used to build the command, so a
// wrong choice of stream shows up separately from a wrong argument.
TEST_P(EnvelopeArgumentsTest, DecodesAtTheFilesOwnRate) {
    const auto& c = GetParam();
    EXPECT_EQ(envelopeStreamFor(c.plan, 4), c.stream);
    std::vector<std::string> expected{"-hide_banner", "-loglevel", "error"};
    expected.insert(expected.end(), c.before.begin(), c.before.end());
    expected.insert(expected.end(), guard.begin(), guard.end());
    expected.insert(expected.end(), {"-i", "/card/A001.MXF"});
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    expected.insert(expected.end(), {"-f", "f32le", "pipe:1"});
    EXPECT_EQ(envelopeAnalysisArguments("/card/A001.MXF", c.stream, c.start, c.duration), expected);
}

// A start or duration of 0 adds no option, the same as none at all. Otherwise both are written
// with three decimals, the start before the input as a seek and the duration after it. A plan with
// no channels and no rate falls back to stereo at 48000.
INSTANTIATE_TEST_SUITE_P(
    Plans, EnvelopeArgumentsTest,
    ::testing::Values(StreamCase{"three mono streams merged",
                                 {Mapping::joinedMonoStreams, 3, 48000},
                                 {true, 3, 48000},
                                 std::nullopt,
                                 std::nullopt,
                                 {},
                                 {"-vn", "-filter_complex", "[0:a:0][0:a:1][0:a:2]amerge=inputs=3[aout]",
                                  "-map", "[aout]", "-ar", "48000"}},
                      StreamCase{"six channels read as four",
                                 {Mapping::firstStream, 4, 44100},
                                 {false, 4, 44100},
                                 0.0,
                                 0.0,
                                 {},
                                 {"-vn", "-map", "0:a:0?", "-ac", "4", "-ar", "44100"}},
                      StreamCase{"stereo then mono streams read as stereo",
                                 {Mapping::firstStream, 2, 48000},
                                 {false, 2, 48000},
                                 12.3456,
                                 30.0,
                                 {"-ss", "12.346"},
                                 {"-t", "30.000", "-vn", "-map", "0:a:0?", "-ac", "2", "-ar", "48000"}},
                      StreamCase{"nothing known from ffprobe",
                                 {Mapping::firstStream, 0, std::nullopt},
                                 {false, 2, 48000},
                                 std::nullopt,
                                 std::nullopt,
                                 {},
                                 {"-vn", "-map", "0:a:0?", "-ac", "2", "-ar", "48000"}}));

TEST(EnvelopeWindowTest, WindowsLastAsLongAtTheDecodedRate) {
    EXPECT_EQ(envelopeWindowFrames(200, 40, 48000), 9600U);    // 0.2 s
    EXPECT_EQ(envelopeWindowFrames(2000, 80, 48000), 1920U);   // 0.04 s
    EXPECT_EQ(envelopeWindowFrames(2000, 500, 44100), 11025U); // 0.25 s
    EXPECT_EQ(envelopeWindowFrames(20, 5, 48000), 9600U);      // at least 10 frames at at least 50 per second
}

TEST(PeakWindowsTest, FramesSplitAcrossCallsCountOnce) {
    // Two channels with three frames to a window. The first call brings one frame and the second
    // three, so the first window is completed across the calls.
    PeakWindows windows(2, 3);
    const std::vector<float> frames{0.1F, -0.2F, -0.5F, 0.1F, 0.3F, 2.0F, 0.2F, 0.4F};
    windows.addFrames(frames.data(), 1, 2);
    windows.addFrames(frames.data() + 2, 3, 2);
    const auto lists = windows.finish();
    // Peaks are absolute values limited to 1: the first window holds 0.1, -0.5 and 0.3 on the
    // left, giving 0.5, and 2.0 on the right, giving 1.0. The fourth frame is alone in its window,
    // which finish() still reports.
    EXPECT_EQ(lists, (std::vector<std::vector<float>>{{0.5F, 0.2F}, {1.0F, 0.4F}}));
}

class EnvelopeAnalysisTest : public ::testing::Test {
protected:
    // Skipping here keeps the test body from running at all, so the tests below need no check of
    // their own.
    void SetUp() override {
        if (!test::hasMediaTools()) {
            GTEST_SKIP() << "ffmpeg is not installed";
        }
    }
    TempDir media;
    EnvelopeAnalysisOptions options;
};

// `windows` is the number expected for the three-second tone: 3 / 0.2 = 15 and 3 / 0.04 = 75.
struct AnalysisRateCase {
    int sampleRate;
    int windowFrames;
    std::size_t windows;
};

// Peaks are taken from every decoded sample, so a tone far above the analysis rate still reads at its level.
TEST_F(EnvelopeAnalysisTest, AOneKilohertzToneIsHeardAtBothRates) {
    const auto clip = media / "tone.wav";
    auto arguments = test::toneInput(1000, 0.5, 3);
    // The output path has to come last, after the options that describe the input.
    arguments.push_back(clip.string());
    test::ffmpeg(arguments);
    for (const AnalysisRateCase rate : {AnalysisRateCase{200, 40, 15}, AnalysisRateCase{2000, 80, 75}}) {
        const auto envelope = analyzeAudioEnvelopeWithFFmpeg(clip, 4, rate.sampleRate, rate.windowFrames,
                                                             std::nullopt, std::nullopt, {}, options);
        ASSERT_TRUE(envelope) << rate.sampleRate << " per second";
        ASSERT_EQ(envelope->channels.size(), 1U);
        EXPECT_NEAR(envelope->duration, 3, 0.05);
        EXPECT_EQ(envelope->channels[0].size(), rate.windows);
        // Even the shorter window spans 40 cycles of the tone, so every window should reach its
        // full level.
        for (const float peak : envelope->channels[0]) {
            EXPECT_NEAR(peak, 0.5, 0.01) << rate.sampleRate << " per second";
        }
    }
}

TEST_F(EnvelopeAnalysisTest, PartialReportsGrowEveryTwentyFourWindows) {
    const auto clip = media / "long.wav";
    auto arguments = test::toneInput(440, 0.3, 12);
    arguments.push_back(clip.string());
    test::ffmpeg(arguments);
    // Collects the window count and duration of each partial envelope for the checks after the
    // call.
    std::vector<std::pair<std::size_t, double>> reports;
    const auto envelope = analyzeAudioEnvelopeWithFFmpeg(
        clip, 4, 200, 40, std::nullopt, std::nullopt,
        [&](const AudioMeterEnvelope& partial) {
            reports.emplace_back(partial.channels[0].size(), partial.duration);
        },
        options);
    ASSERT_TRUE(envelope);
    // Twelve seconds in windows of 0.2 s make 60. Reports come at 24 and 48 windows, 4.8 s and 9.6
    // s; the last 12 arrive only with the finished envelope.
    EXPECT_EQ(envelope->channels[0].size(), 60U);
    ASSERT_EQ(reports.size(), 2U);
    EXPECT_EQ(reports[0].first, 24U);
    EXPECT_NEAR(reports[0].second, 4.8, 1e-9);
    EXPECT_EQ(reports[1].first, 48U);
    EXPECT_NEAR(reports[1].second, 9.6, 1e-9);
}

TEST_F(EnvelopeAnalysisTest, ARangeOfFourMonoStreamsGivesFourChannels) {
    const auto clip = test::makeMonoStreamsClip(media / "A001.MXF", {300, 500, 700, 900}, 4);
    // Starts one second in and reads two seconds; at 0.04 s a window that is 50 windows per
    // channel. The duration returned is exactly the one asked for.
    const auto envelope = analyzeAudioEnvelopeWithFFmpeg(clip, 4, 2000, 80, 1.0, 2.0, {}, options);
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->duration, 2.0);
    ASSERT_EQ(envelope->channels.size(), 4U);
    for (const auto& channel : envelope->channels) {
        EXPECT_EQ(channel.size(), 50U);
        EXPECT_NEAR(*std::max_element(channel.begin(), channel.end()), 0.4, 0.01);
    }
}

// Two of the four streams are not mapped: the analysis reads the two channels the mute switches act on.
TEST_F(EnvelopeAnalysisTest, OnlyTheMappedStreamIsMeasured) {
    const auto clip = test::makeStereoThenMonoClip(media / "mixed.mov",
                                                   {{300, 0.4}, {500, 0.2}, {700, 0.4}, {900, 0.4}}, 2);
    const auto envelope =
        analyzeAudioEnvelopeWithFFmpeg(clip, 4, 2000, 80, std::nullopt, std::nullopt, {}, options);
    ASSERT_TRUE(envelope);
    ASSERT_EQ(envelope->channels.size(), 2U);
    // Different levels on the two channels would reveal a swap. Window 10 starts 0.4 s in, away
    // from the clip's beginning.
    EXPECT_NEAR(envelope->channels[0][10], 0.4, 0.01);
    EXPECT_NEAR(envelope->channels[1][10], 0.2, 0.01);
}

TEST_F(EnvelopeAnalysisTest, SilenceAndMissingToolsGiveNothing) {
    const auto silent = media / "silent.wav";
    test::ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t", "1", silent.string()});
    // A decoded but silent file gives no envelope here, unlike the call below.
    EXPECT_FALSE(
        analyzeAudioEnvelopeWithFFmpeg(silent, 4, 2000, 80, std::nullopt, std::nullopt, {}, options));
    // The in-process reading keeps its silent envelope when ffmpeg hears nothing either.
    const auto whole = analyzeAudioEnvelope(silent, 4, options);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->channels.size(), 1U);
    EXPECT_FALSE(hasAudibleValue(whole->channels));

    // A locator with nowhere to search finds no tools. It goes into a copy, so the last check,
    // which allows zero channels, still runs with the normal options.
    auto noTools = options;
    noTools.probe.tools = ToolLocator(ToolSearchPaths{std::nullopt, {}, std::nullopt});
    EXPECT_FALSE(
        analyzeAudioEnvelopeWithFFmpeg(silent, 4, 2000, 80, std::nullopt, std::nullopt, {}, noTools));
    EXPECT_FALSE(
        analyzeAudioEnvelopeWithFFmpeg(silent, 0, 2000, 80, std::nullopt, std::nullopt, {}, options));
}

TEST_F(EnvelopeAnalysisTest, TheWholeFileJoinsTheChannelsOfItsStreams) {
    const auto clip = media / "tracks.mov";
    std::vector<std::string> arguments;
    for (const auto& input :
         {test::toneInput(300, 0.5, 2), test::toneInput(500, 0.25, 2), test::toneInput(700, 0.125, 1)}) {
        arguments.insert(arguments.end(), input.begin(), input.end());
    }
    // The first two tones become one stereo stream at 0.5 and 0.25, and the third stays a mono
    // stream that is a second shorter.
    arguments.insert(arguments.end(), {"-filter_complex", "[0:a][1:a]join=inputs=2:channel_layout=stereo[st]",
                                       "-map", "[st]", "-map", "2:a", "-c:a", "pcm_s16le", clip.string()});
    test::ffmpeg(arguments);
    const auto envelope = analyzeAudioEnvelope(clip, 4, options);
    ASSERT_TRUE(envelope);
    EXPECT_NEAR(envelope->duration, 2, 0.05);
    ASSERT_EQ(envelope->channels.size(), 3U);
    const std::size_t windows = envelope->channels[0].size();
    // Windows of 512 frames, rounded up: 96000 / 512 = 187.5, so 188.
    EXPECT_EQ(windows, (2 * 48000 + 511) / 512);
    const std::vector<float> levels{0.5F, 0.25F, 0.125F};
    for (std::size_t c = 0; c < 3; ++c) {
        ASSERT_EQ(envelope->channels[c].size(), windows);
        // Window 47 starts about 0.5 s in, while the one-second mono stream still sounds.
        EXPECT_NEAR(envelope->channels[c][windows / 4], levels[c], 0.01) << "channel " << c;
    }
    // The one-second mono stream is padded with its last window.
    EXPECT_EQ(envelope->channels[2].back(), envelope->channels[2][windows * 3 / 4]);

    // With a limit of two, the mono stream's channel is left out.
    const auto two = analyzeAudioEnvelope(clip, 2, options);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->channels.size(), 2U);
}

TEST(TrackJoinTest, ChannelsFollowInTrackOrderAndArePadded) {
    // Tracks of two, one, one and one channels; the second has no values and is dropped without
    // using up a place. Shorter channels repeat their last value up to the longest, so {0.8, 0.9}
    // becomes {0.8, 0.9, 0.9}.
    const std::vector<std::vector<std::vector<float>>> tracks{
        {{0.1F, 0.2F, 0.3F}, {0.4F, 0.5F, 0.6F}}, {{}}, {{0.7F}}, {{0.8F, 0.9F}}};
    EXPECT_EQ(joinTrackChannels(tracks, 4),
              (std::vector<std::vector<float>>{
                  {0.1F, 0.2F, 0.3F}, {0.4F, 0.5F, 0.6F}, {0.7F, 0.7F, 0.7F}, {0.8F, 0.9F, 0.9F}}));
    EXPECT_EQ(joinTrackChannels(tracks, 3),
              (std::vector<std::vector<float>>{{0.1F, 0.2F, 0.3F}, {0.4F, 0.5F, 0.6F}, {0.7F, 0.7F, 0.7F}}));
    // When no track has any values the result is an empty list, not a list of empty channels.
    EXPECT_TRUE(joinTrackChannels({{{}}}, 4).empty());
}

} // namespace
} // namespace brimvale
