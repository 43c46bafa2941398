/*
 * Decodes clips made with ffmpeg and compares the sound and pictures with what went into them.
 * Each test opens a MediaDecoder on a file; after an optional seek, next() is called for chunks,
 * which decodeAll gathers until the end is reported. Sound is checked by length and tone level,
 * pictures by their time and against the picture ffmpeg itself extracts.
 */
#include "playback/MediaDecoder.h"

#include "PlaybackTestSupport.h"

#include <QImage>
#include <cstdlib>
#include <gtest/gtest.h>

namespace brimvale {
namespace {

using test::TempDir;

// Each test gets its own scratch directory and is skipped before its body when the tools are
// missing.
class MediaDecoderTest : public testing::Test {
protected:
    void SetUp() override {
        if (!test::hasMediaTools()) {
            GTEST_SKIP() << "ffmpeg is not installed; the clips cannot be made";
        }
    }
    TempDir scratch_;
};

// `audio` is interleaved across the channels of all tracks, so its size must be divided by their
// total to count frames. `firstAudioSeconds` stays empty if no sound came.
struct Decoded {
    std::vector<float> audio;
    std::vector<DecodedPicture> pictures;
    std::optional<double> firstAudioSeconds;
};

// Runs from the decoder's current position. The chunk limit ends the loop for a decoder that never
// reports its end.
Decoded decodeAll(MediaDecoder& decoder, std::size_t maximumChunks = 100000) {
    Decoded all;
    for (std::size_t i = 0; i < maximumChunks; ++i) {
        auto chunk = decoder.next();
        // Taken from the first chunk that has sound, as a chunk may come without any.
        if (!chunk.audio.empty() && !all.firstAudioSeconds) {
            all.firstAudioSeconds = chunk.audioSeconds;
        }
        all.audio.insert(all.audio.end(), chunk.audio.begin(), chunk.audio.end());
        for (auto& picture : chunk.pictures) {
            all.pictures.push_back(std::move(picture));
        }
        // Checked after the chunk's contents are stored, because the last chunk can still carry
        // sound or pictures.
        if (chunk.ended) {
            break;
        }
    }
    return all;
}

// Every track is decoded with its channels kept, resampled to the one rate, the tracks side by side.
TEST_F(MediaDecoderTest, DecodesEveryTrackSideBySideAtOneRate) {
    const auto clip = test::makeStereoThenMonoClip(
        scratch_ / "tracks.mov", {{440, 0.4}, {1000, 0.3}, {1500, 0.2, 44100}, {2500, 0.1}}, 2.0);
    auto decoder = MediaDecoder::open(clip, 48000, std::chrono::seconds(10));
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->trackChannels(), (std::vector<int>{2, 1, 1}));
    EXPECT_TRUE(decoder->hasVideo());
    const auto all = decodeAll(*decoder);
    ASSERT_TRUE(all.firstAudioSeconds);
    EXPECT_NEAR(*all.firstAudioSeconds, 0.0, 0.01);
    // The whole sound, its last part included.
    EXPECT_NEAR(static_cast<double>(all.audio.size()) / 4 / 48000, 2.0, 0.03);
    const std::vector<std::pair<int, double>> tones{{440, 0.4}, {1000, 0.3}, {1500, 0.2}, {2500, 0.1}};
    for (int channel = 0; channel < 4; ++channel) {
        SCOPED_TRACE(channel);
        // Every channel is measured for all four tones: its own at full level, the others near
        // zero, which shows that no track leaks into another.
        for (int other = 0; other < 4; ++other) {
            const double expected = other == channel ? tones[other].second : 0.0;
            EXPECT_NEAR(test::toneAmplitude(all.audio, 4, channel, tones[other].first), expected, 0.02);
        }
    }
    // Two seconds at 25 pictures a second.
    EXPECT_EQ(all.pictures.size(), 50u);
}

TEST_F(MediaDecoderTest, SeekGivesThePictureAndSoundAtTheAskedTime) {
    const auto clip = test::makeStereoThenMonoClip(scratch_ / "seek.mov", {{440, 0.4}, {1000, 0.3}}, 4.0);
    auto decoder = MediaDecoder::open(clip, 48000, std::chrono::seconds(10));
    ASSERT_TRUE(decoder);
    // One decoder serves all three times, going back and then forward again after each run to the
    // end. Each is the exact start of a picture: 2.48 is number 62.
    for (const double seconds : {2.48, 0.6, 3.0}) {
        SCOPED_TRACE(seconds);
        ASSERT_TRUE(decoder->seek(seconds));
        const auto all = decodeAll(*decoder);
        ASSERT_FALSE(all.pictures.empty());
        EXPECT_NEAR(all.pictures.front().seconds, seconds, 0.001);
        const QImage expected =
            test::ffmpegPictureAt(clip, seconds, scratch_, all.pictures.front().image.size());
        ASSERT_FALSE(expected.isNull());
        EXPECT_LT(test::meanDifference(all.pictures.front().image, expected), 2.0);
        ASSERT_TRUE(all.firstAudioSeconds);
        EXPECT_NEAR(*all.firstAudioSeconds, seconds, 0.001);
        // What is left after the seek, in stereo frames: from 2.48 that is 1.52 s.
        EXPECT_NEAR(static_cast<double>(all.audio.size()) / 2 / 48000, 4.0 - seconds, 0.03);
    }
    EXPECT_FALSE(decoder->seek(std::nan("")));
}

// A time inside a picture's forty milliseconds shows that picture, as a paused player must, not the next.
TEST_F(MediaDecoderTest, SeekGivesThePictureThatCoversTheAskedTime) {
    const auto clip = scratch_ / "counter.mov";
    auto arguments = test::greyCounterInput(6.0);
    // A key picture every two seconds: most seeks decode pictures before the target first.
    arguments.insert(arguments.end(), {"-c:v", "mpeg4", "-q:v", "2", "-g", "50", clip.string()});
    test::ffmpeg(arguments);
    auto decoder = MediaDecoder::open(clip, 48000, std::chrono::seconds(10));
    ASSERT_TRUE(decoder);
    struct Case {
        double seconds;
        int picture;
    };
    // A picture's start within a millisecond of the target counts as on it (times rounded to the
    // millisecond by some files).
    const std::vector<Case> cases{{5.025, 125}, {5.0, 125}, {5.0385, 125}, {4.9995, 125}, {2.5, 62},
                                  {0.0, 0},     {0.02, 0},  {3.99, 99},    {4.0, 100},    {5.99, 149}};
    // The picture is the time multiplied by 25, rounded down: 5.0385 gives 125.96, so 125. For
    // 4.9995 that would be 124, but it lies half a millisecond before picture 125 and counts as on
    // it.
    for (const auto& [seconds, picture] : cases) {
        SCOPED_TRACE(seconds);
        ASSERT_TRUE(decoder->seek(seconds));
        // The first chunk after the seek must already hold the picture.
        const auto first = decoder->next();
        ASSERT_FALSE(first.pictures.empty());
        const auto& shown = first.pictures.front();
        EXPECT_NEAR(shown.seconds, picture / 25.0, 0.001);
        const QImage expected = test::ffmpegPictureNumber(clip, picture, scratch_, shown.image.size());
        const QImage next = test::ffmpegPictureNumber(clip, picture + 1, scratch_, shown.image.size());
        ASSERT_FALSE(expected.isNull());
        EXPECT_LT(test::meanDifference(shown.image, expected), 2.0);
        // The clip ends with picture 149, so the last case has no following picture to compare.
        // Elsewhere the large difference proves that neighbouring pictures can be told apart.
        if (!next.isNull()) {
            EXPECT_GT(test::meanDifference(shown.image, next), 20.0);
        }
    }
}

TEST_F(MediaDecoderTest, FilesWithNothingToPlayGiveNoDecoder) {
    // One file exists but holds plain text, the other does not exist; open() gives no decoder for
    // either.
    const auto text = scratch_ / "notes.mov";
    testsupport::writeFile(text, "not a movie");
    EXPECT_FALSE(MediaDecoder::open(text, 48000, std::chrono::seconds(5)));
    EXPECT_FALSE(MediaDecoder::open(scratch_ / "missing.mov", 48000, std::chrono::seconds(5)));
}

} // namespace
} // namespace brimvale
