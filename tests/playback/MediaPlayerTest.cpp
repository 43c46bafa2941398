#include "playback/MediaPlayer.h"

#include "DiskAudio.h"
#include "PlaybackTestSupport.h"
#include "playback/ChannelPlan.h"
#include "playback/ProxyBuild.h"
#include "support/Files.h"
#include "support/FuseMount.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace brimvale {
namespace {

using test::TempDir;

class MediaPlayerTest : public testing::Test {
protected:
    void SetUp() override {
        if (!test::hasMediaTools()) {
            GTEST_SKIP() << "ffmpeg is not installed; the clips cannot be made";
        }
    }
    TempDir scratch_;
    AudioChannelMaskState mask_;
};

std::size_t threadCount() {
    // ThreadSanitizer starts a thread of its own along with the process's first one, and keeps it.
    static const bool sanitizerThreadStarted = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)sanitizerThreadStarted;
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// A stereo track and two mono tracks, the first mono track switched off: the whole sound is played once,
// each track muted on its own, the audible channels at their mean, and the player stops at the end.
TEST_F(MediaPlayerTest, PlaysEveryTrackToTheEndWithItsChannelsMuted) {
    const auto clip = test::makeStereoThenMonoClip(scratch_ / "tracks.mov",
                                                   {{440, 0.4}, {1000, 0.4}, {1500, 0.4}, {2500, 0.4}}, 2.0);
    const auto threadsBefore = threadCount();
    // A callback every 2 ms: ten times as fast as real time.
    test::DiskAudio disk(2);
    {
        mask_.setEnabled({true, true, false, true});
        auto opening = MediaPlayer::open({clip, true}, mask_);
        ASSERT_TRUE(opening.player) << opening.error;
        auto& player = *opening.player;
        EXPECT_EQ(player.trackChannels(), (std::vector<int>{2, 1, 1}));
        EXPECT_FALSE(player.isPlaying());
        player.play();
        EXPECT_TRUE(player.isPlaying());
        ASSERT_TRUE(test::waitUntil([&] { return player.reachedEnd(); }));
        EXPECT_FALSE(player.isPlaying());
        EXPECT_NEAR(player.currentTime(), 2.0, 0.03);
    }
    EXPECT_EQ(threadCount(), threadsBefore);
    const auto played = test::soundingFrames(disk.recorded());
    EXPECT_NEAR(static_cast<double>(played.size()) / 2 / 48000, 2.0, 0.03);
    const std::vector<std::pair<int, double>> expected{
        {440, 0.4 / 3}, {1000, 0.4 / 3}, {1500, 0.0}, {2500, 0.4 / 3}};
    for (const auto& [frequency, amplitude] : expected) {
        SCOPED_TRACE(frequency);
        EXPECT_NEAR(test::toneAmplitude(played, 2, 0, frequency), amplitude, 0.02);
        EXPECT_NEAR(test::toneAmplitude(played, 2, 1, frequency), amplitude, 0.02);
    }
}

double rootMeanSquare(const std::vector<float>& samples) {
    double sum = 0;
    for (const float v : samples) {
        sum += static_cast<double>(v) * v;
    }
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

double levelDecibels(double ratio) {
    return 20 * std::log10(ratio);
}

// The sound a clip plays, recorded; the gaps of a device that outran the decoder left out.
std::vector<float> playedSound(const std::filesystem::path& clip, const AudioChannelMaskState& mask) {
    test::DiskAudio disk(10);
    {
        auto opening = MediaPlayer::open({clip, true}, mask);
        EXPECT_TRUE(opening.player) << opening.error;
        if (!opening.player) {
            return {};
        }
        opening.player->play();
        EXPECT_TRUE(test::waitUntil([&] { return opening.player->reachedEnd(); }, std::chrono::seconds(60)));
    }
    return test::soundingFrames(disk.recorded());
}

// Sixteen mono tracks of loud tones never go past full scale, and four tones played from the file's
// tracks are as loud as through their proxy, which joins them into one stream.
TEST_F(MediaPlayerTest, TracksMixToOneLevelWithinFullScaleFromTheFileAndThroughAProxy) {
    std::vector<int> sixteen;
    for (int i = 0; i < 16; ++i) {
        sixteen.push_back(300 + 170 * i);
    }
    const test::SmallPicture picture{"64x48", 25, "mpeg2video"};
    const auto many = test::makeMonoStreamsClip(scratch_ / "sixteen.mov", sixteen, 1.5, picture);
    const auto loud = playedSound(many, mask_);
    ASSERT_GT(loud.size(), 48000u);
    float peak = 0;
    for (const float v : loud) {
        peak = std::max(peak, std::abs(v));
    }
    EXPECT_LE(peak, 1.0F);
    // The mean of sixteen tones of 0.4.
    EXPECT_NEAR(levelDecibels(rootMeanSquare(loud) / (0.4 / 16 * std::sqrt(8.0))), 0, 1);

    const auto four = test::makeMonoStreamsClip(scratch_ / "four.mxf", {440, 620, 880, 1240}, 4, picture);
    ProxyBuildOptions options;
    options.temporaryDirectory = scratch_.path();
    const auto proxy = generatePlaybackProxy({four, 0, std::nullopt, probeChannelPlan(four, {})}, options);
    ASSERT_TRUE(proxy.succeeded());
    const auto native = playedSound(four, mask_);
    const auto throughProxy = playedSound(proxy.file->path(), mask_);
    ASSERT_GT(native.size(), 48000u);
    ASSERT_GT(throughProxy.size(), 48000u);
    EXPECT_NEAR(levelDecibels(rootMeanSquare(native) / rootMeanSquare(throughProxy)), 0, 1);
    EXPECT_NEAR(levelDecibels(rootMeanSquare(native) / (0.4 / 4 * std::sqrt(2.0))), 0, 1);
}

// The longest run of frames quieter than -60 dB on the left between the first and the last that sound.
std::size_t longestQuietRun(const std::vector<float>& stereo) {
    const std::size_t first = test::firstSoundingFrame(stereo, 1e-3f);
    std::size_t last = stereo.size() / 2;
    while (last > first && std::abs(stereo[(last - 1) * 2]) <= 1e-3f) {
        --last;
    }
    std::size_t longest = 0;
    std::size_t run = 0;
    for (std::size_t frame = first; frame < last; ++frame) {
        run = std::abs(stereo[frame * 2]) <= 1e-3f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Two proxy segments of a clip queued one after the other: the second's first sample follows the first's
// last, with no silence between them (the padding of the last AAC block is not played).
TEST_F(MediaPlayerTest, PlaysProxySegmentsBackToBackWithoutSilence) {
    const auto clip =
        test::makeMonoStreamsClip(scratch_ / "A001.mxf", {500, 700}, 6, test::SmallPicture{"64x48", 25});
    ProxyBuildOptions options;
    options.temporaryDirectory = scratch_.path();
    const auto plan = probeChannelPlan(clip, {});
    const auto first = generatePlaybackProxy({clip, 0, 3, plan}, options);
    const auto second = generatePlaybackProxy({clip, 3, 3, plan}, options);
    ASSERT_TRUE(first.succeeded());
    ASSERT_TRUE(second.succeeded());
    // At half real time: the decoder keeps ahead even on a busy machine, so a gap is the player's own.
    test::DiskAudio disk(42);
    {
        auto opening = MediaPlayer::open({first.file->path(), true}, mask_);
        ASSERT_TRUE(opening.player) << opening.error;
        auto& player = *opening.player;
        player.append({second.file->path(), true});
        player.play();
        ASSERT_TRUE(test::waitUntil([&] { return player.reachedEnd(); }, std::chrono::seconds(60)));
        EXPECT_EQ(player.currentItem(), 1);
    }
    const auto recorded = disk.recorded();
    const auto sounding = test::soundingFrames(recorded);
    EXPECT_NEAR(static_cast<double>(sounding.size()) / 2 / 48000, 6, 0.05);
    // Two milliseconds at most.
    EXPECT_LE(longestQuietRun(recorded), 96u);
}

// Without a sound device (ALSA with an empty configuration has no default one) a clip with sound plays on
// the system clock to its end, and says its sound has no output; at the next play a device that has
// appeared meanwhile plays the sound.
TEST_F(MediaPlayerTest, PlaysWithoutASoundDeviceAndFindsOneAtTheNextPlay) {
    const auto clip = test::makeStereoThenMonoClip(scratch_ / "tone.mov", {{440, 0.4}, {440, 0.4}}, 1.0);
    const auto sound = test::makeMonoToneWav(scratch_ / "tone.wav", 1.0);
    const auto emptyConfiguration = scratch_ / "asound.conf";
    std::ofstream(emptyConfiguration).flush();
    for (const auto& file : {clip, sound}) {
        SCOPED_TRACE(file.filename().string());
        ::setenv("SDL_AUDIODRIVER", "alsa", 1);
        ::setenv("ALSA_CONFIG_PATH", emptyConfiguration.c_str(), 1);
        auto opening = MediaPlayer::open({file, true}, mask_);
        ::unsetenv("ALSA_CONFIG_PATH");
        ASSERT_TRUE(opening.player) << opening.error;
        auto& player = *opening.player;
        EXPECT_TRUE(player.soundOutputMissing());
        const auto started = std::chrono::steady_clock::now();
        player.play();
        ASSERT_TRUE(test::waitUntil([&] { return player.reachedEnd(); }));
        // On the system clock: not faster than real time.
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(950));
        EXPECT_NEAR(player.currentTime(), 1.0, 0.05);
        EXPECT_TRUE(player.soundOutputMissing());

        test::DiskAudio disk(2);
        player.play();
        ASSERT_TRUE(test::waitUntil([&] { return player.reachedEnd(); }));
        EXPECT_FALSE(player.soundOutputMissing());
        EXPECT_NEAR(player.currentTime(), 1.0, 0.05);
        opening.player.reset();
        const auto played = test::soundingFrames(disk.recorded());
        EXPECT_NEAR(static_cast<double>(played.size()) / 2 / 48000, 1.0, 0.05);
        // A tone of 0.4.
        EXPECT_NEAR(levelDecibels(rootMeanSquare(played) / (0.4 / std::sqrt(2.0))), 0, 1);
    }
}

// Paused or playing, with sound or without, a seek shows the picture at the asked time, or the one that
// covers it when the time falls between two pictures: also while paused, and after the end.
TEST_F(MediaPlayerTest, SeekShowsThePictureAtTheAskedTime) {
    const auto withSound = scratch_ / "sound.mov";
    std::vector<std::string> arguments = test::greyCounterInput(3.0);
    const auto tone = test::toneInput(440, 0.4, 3.0);
    arguments.insert(arguments.end(), tone.begin(), tone.end());
    arguments.insert(arguments.end(),
                     {"-c:v", "mpeg4", "-q:v", "2", "-c:a", "pcm_s16le", withSound.string()});
    test::ffmpeg(arguments);
    const auto silent = scratch_ / "silent.mp4";
    arguments = test::greyCounterInput(3.0);
    arguments.insert(arguments.end(), {"-c:v", "mpeg4", "-q:v", "2", silent.string()});
    test::ffmpeg(arguments);
    test::DiskAudio disk(2);
    for (const auto& clip : {withSound, silent}) {
        SCOPED_TRACE(clip.filename().string());
        auto opening = MediaPlayer::open({clip, true}, mask_);
        ASSERT_TRUE(opening.player) << opening.error;
        auto& player = *opening.player;
        ASSERT_TRUE(test::waitUntil([&] { return !player.currentPicture().isNull(); }));
        const auto showsPictureAt = [&](double seconds, int picture) {
            SCOPED_TRACE(seconds);
            player.seek(seconds);
            EXPECT_DOUBLE_EQ(player.currentTime(), seconds);
            const QImage expected = test::ffmpegPictureNumber(clip, picture, scratch_, QSize(320, 240));
            const QImage following = test::ffmpegPictureNumber(clip, picture + 1, scratch_, QSize(320, 240));
            ASSERT_GT(test::meanDifference(expected, following), 20.0);
            QImage shown;
            EXPECT_TRUE(test::waitUntil([&] {
                shown = player.currentPicture();
                return !shown.isNull() && test::meanDifference(shown, expected) < 2.0;
            })) << "still showing another picture";
            EXPECT_DOUBLE_EQ(player.currentTime(), seconds);
        };
        showsPictureAt(1.2, 30);
        player.seek(std::nan(""));
        player.seek(std::numeric_limits<double>::infinity());
        EXPECT_DOUBLE_EQ(player.currentTime(), 1.2);
        // Pictures at 2.00 and 2.04 s: the earlier one still shows 2.03 s; and so back at 1.23 s.
        showsPictureAt(2.03, 50);
        showsPictureAt(1.23, 30);
        // Played on, the player reaches the end of the file.
        player.play();
        ASSERT_TRUE(test::waitUntil([&] { return player.reachedEnd(); }));
        EXPECT_NEAR(player.currentTime(), 3.0, 0.05);
        showsPictureAt(0.51, 12);
        EXPECT_FALSE(player.isPlaying());
    }
}

// A proxy cut in two: the second part follows the first with not one sample missing or added, and the
// position moves on to the second part.
TEST_F(MediaPlayerTest, PlaysQueuedPartsBackToBackWithoutAGap) {
    const auto whole = test::makeStereoThenMonoClip(scratch_ / "whole.mov", {{440, 0.4}, {620, 0.4}}, 2.0);
    const std::vector<std::filesystem::path> parts{scratch_ / "part1.mov", scratch_ / "part2.mov"};
    test::ffmpeg({"-i", whole.string(), "-t", "1", "-c:v", "mpeg4", "-c:a", "pcm_s16le", parts[0].string()});
    test::ffmpeg({"-i", whole.string(), "-ss", "1", "-c:v", "mpeg4", "-c:a", "pcm_s16le", parts[1].string()});
    const auto original = test::decodeAudio(whole, 2, scratch_);
    const auto threadsBefore = threadCount();
    // At half real time (1024 frames in 42 ms): every sample is compared, so the decoder must keep ahead
    // even on a machine busy with other tests.
    test::DiskAudio disk(42);
    {
        auto opening = MediaPlayer::open({parts[0], false}, mask_);
        ASSERT_TRUE(opening.player) << opening.error;
        auto& player = *opening.player;
        player.append({scratch_ / "missing.mov", false});
        player.append({parts[1], false});
        EXPECT_EQ(player.currentItem(), 0);
        player.play();
        ASSERT_TRUE(test::waitUntil([&] { return player.reachedEnd(); }));
        EXPECT_EQ(player.currentItem(), 2);
        EXPECT_NEAR(player.currentTime(), 1.0, 0.03);
    }
    EXPECT_EQ(threadCount(), threadsBefore);
    const auto recorded = disk.recorded();
    const std::size_t start = test::firstSoundingFrame(recorded);
    const std::size_t originalStart = test::firstSoundingFrame(original);
    const std::size_t frames = original.size() / 2 - originalStart;
    ASSERT_GE(recorded.size() / 2, start + frames);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < frames * 2; ++i) {
        differing += std::abs(recorded[start * 2 + i] - original[originalStart * 2 + i]) > 1e-3f ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u);
}

// Played to its end, play() plays the item again from its start, and an item appended after the end plays
// on the next play().
TEST_F(MediaPlayerTest, PlaysAgainAfterTheEndAndPlaysWhatIsAppendedThen) {
    const auto first = test::makeStereoThenMonoClip(scratch_ / "first.mov", {{440, 0.4}, {440, 0.4}}, 0.6);
    const auto second = test::makeStereoThenMonoClip(scratch_ / "second.mov", {{880, 0.4}, {880, 0.4}}, 0.6);
    test::DiskAudio disk(2);
    {
        auto opening = MediaPlayer::open({first, true}, mask_);
        ASSERT_TRUE(opening.player) << opening.error;
        auto& player = *opening.player;
        player.play();
        ASSERT_TRUE(test::waitUntil([&] { return player.reachedEnd(); }));
        player.play();
        EXPECT_TRUE(player.isPlaying());
        EXPECT_FALSE(player.reachedEnd());
        ASSERT_TRUE(test::waitUntil([&] { return player.reachedEnd(); }));
        EXPECT_NEAR(player.currentTime(), 0.6, 0.03);
        player.append({second, true});
        EXPECT_FALSE(player.reachedEnd());
        player.play();
        ASSERT_TRUE(test::waitUntil([&] { return player.reachedEnd(); }));
        EXPECT_EQ(player.currentItem(), 1);
        EXPECT_NEAR(player.currentTime(), 0.6, 0.03);
    }
    const auto played = test::soundingFrames(disk.recorded());
    EXPECT_NEAR(static_cast<double>(played.size()) / 2 / 48000, 1.8, 0.05);
    // A tenth of a second in the middle of the appended item (short, as the silence left out shifts the
    // tone's phase a little).
    const std::size_t middle = played.size() * 5 / 6 & ~std::size_t{1};
    const std::vector<float> appended(played.begin() + static_cast<std::ptrdiff_t>(middle) - 4800,
                                      played.begin() + static_cast<std::ptrdiff_t>(middle) + 4800);
    EXPECT_NEAR(test::toneAmplitude(appended, 2, 0, 880), 0.4, 0.04);
    EXPECT_LT(test::toneAmplitude(appended, 2, 0, 440), 0.04);
}

// A picture track longer than the sound: the pictures after the sound are shown on the system clock up to
// the last one, where the player ends.
TEST_F(MediaPlayerTest, ShowsThePicturesThatOutlastTheSound) {
    const auto clip = scratch_ / "short-sound.mov";
    std::vector<std::string> arguments = test::pictureInput(2.0);
    const auto tone = test::toneInput(440, 0.4, 0.5);
    arguments.insert(arguments.end(), tone.begin(), tone.end());
    arguments.insert(arguments.end(), {"-c:v", "mpeg4", "-c:a", "pcm_s16le", clip.string()});
    test::ffmpeg(arguments);
    test::DiskAudio disk(2);
    auto opening = MediaPlayer::open({clip, true}, mask_);
    ASSERT_TRUE(opening.player) << opening.error;
    auto& player = *opening.player;
    player.play();
    QImage last;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            last = player.currentPicture();
            return player.reachedEnd();
        },
        std::chrono::seconds(30)));
    last = player.currentPicture();
    EXPECT_NEAR(player.currentTime(), 1.96, 0.05);
    ASSERT_FALSE(last.isNull());
    EXPECT_LT(test::meanDifference(last, test::ffmpegPictureAt(clip, 1.96, scratch_, last.size())), 2.0);
}

struct PlayerMuteCase {
    const char* name;
    std::vector<bool> switches;
    // Per tone, on the left output, after the switches changed.
    std::vector<double> after;
};

void PrintTo(const PlayerMuteCase& c, std::ostream* out) {
    *out << c.name;
}

class PlayerLiveMuteTest : public MediaPlayerTest, public testing::WithParamInterface<PlayerMuteCase> {};

// A stereo track and two mono tracks: a switch turned off while playing silences its channel from the
// next callback on, and the others share the sound by their mean.
TEST_P(PlayerLiveMuteTest, SilencesTheChannelWithinOneCallback) {
    const auto& c = GetParam();
    // A whole number of cycles in a block of 1024 frames at 48 kHz, each riding on an offset, so that the
    // sound is never zero and silence the device plays while it waits can be told apart and left out.
    const std::vector<int> frequencies{375, 1125, 1875, 2625};
    const auto clip = scratch_ / "tracks.mov";
    std::vector<std::string> arguments = test::pictureInput(1.5);
    for (const int frequency : frequencies) {
        arguments.insert(arguments.end(),
                         {"-f", "lavfi", "-i",
                          "aevalsrc=0.25+0.1*sin(2*PI*" + std::to_string(frequency) + "*t):s=48000:d=1.5"});
    }
    arguments.insert(arguments.end(), {"-filter_complex", "[1:a][2:a]join=inputs=2:channel_layout=stereo[st]",
                                       "-map", "0:v", "-map", "[st]", "-map", "3:a", "-map", "4:a", "-c:v",
                                       "mpeg4", "-c:a", "pcm_s16le", clip.string()});
    test::ffmpeg(arguments);
    test::DiskAudio disk(21);
    std::size_t switchedAt = 0;
    {
        auto opening = MediaPlayer::open({clip, true}, mask_);
        ASSERT_TRUE(opening.player) << opening.error;
        auto& player = *opening.player;
        EXPECT_EQ(player.trackChannels(), (std::vector<int>{2, 1, 1}));
        player.play();
        ASSERT_TRUE(test::waitUntil([&] { return player.currentTime() >= 0.5; }));
        switchedAt = static_cast<std::size_t>(std::llround(player.currentTime() * 48000));
        mask_.setEnabled(c.switches);
        ASSERT_TRUE(test::waitUntil([&] { return player.reachedEnd(); }));
    }
    const auto played = test::soundingFrames(disk.recorded());
    ASSERT_GE(played.size() / 2, switchedAt + 3072);
    // Every channel at a quarter: the mean of the four.
    const std::vector<double> before{0.025, 0.025, 0.025, 0.025};
    for (std::size_t t = 0; t < frequencies.size(); ++t) {
        SCOPED_TRACE(frequencies[t]);
        // The callback playing at the switch, and one waiting for sound, may or may not have heard it.
        EXPECT_NEAR(test::blockToneAmplitude(played, 0, switchedAt - 2048, 1024, frequencies[t]), before[t],
                    0.005);
        EXPECT_NEAR(test::blockToneAmplitude(played, 0, switchedAt + 2048, 1024, frequencies[t]), c.after[t],
                    0.005);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tracks, PlayerLiveMuteTest,
    testing::Values(
        PlayerMuteCase{"FirstMonoTrack", {true, true, false, true}, {0.1 / 3, 0.1 / 3, 0, 0.1 / 3}},
        PlayerMuteCase{"RightOfTheStereoTrack", {true, false, true, true}, {0.1 / 3, 0, 0.1 / 3, 0.1 / 3}},
        PlayerMuteCase{"StereoTrack", {false, false, true, true}, {0, 0, 0.05, 0.05}}),
    [](const auto& info) { return std::string(info.param.name); });

// Sound whose every sample tells its time: a ramp rising 0.2 a second.
std::filesystem::path makeRampClip(const std::filesystem::path& file, double seconds) {
    test::ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.1+0.2*t|0.1+0.2*t:s=48000:d=" + std::to_string(seconds),
                  "-c:a", "pcm_f32le", file.string()});
    return file;
}

// The speed changes while playing: the sound carries on from the sample heard at the change, neither
// going back over a stretch already heard nor leaving one out.
TEST_F(MediaPlayerTest, ChangesSpeedWithoutRepeatingOrDroppingSound) {
    const auto clip = makeRampClip(scratch_ / "ramp.wav", 2.0);
    for (const double rate : {2.0, 0.5}) {
        SCOPED_TRACE(rate);
        test::DiskAudio disk(2);
        {
            auto opening = MediaPlayer::open({clip, true}, mask_);
            ASSERT_TRUE(opening.player) << opening.error;
            auto& player = *opening.player;
            player.play();
            ASSERT_TRUE(test::waitUntil([&] { return player.currentTime() >= 0.6; }));
            player.setRate(rate);
            ASSERT_TRUE(test::waitUntil([&] { return player.reachedEnd(); }));
            EXPECT_NEAR(player.currentTime(), 2.0, 0.05);
        }
        const auto played = test::soundingFrames(disk.recorded());
        ASSERT_GT(played.size(), 4u);
        // A block of 1024 frames is 0.0043 on the ramp: a step back or forward that size is a glitch.
        float largestRise = 0;
        float largestFall = 0;
        for (std::size_t i = 2; i < played.size(); i += 2) {
            largestRise = std::max(largestRise, played[i] - played[i - 2]);
            largestFall = std::max(largestFall, played[i - 2] - played[i]);
        }
        EXPECT_LT(largestRise, 0.002f);
        EXPECT_LT(largestFall, 0.002f);
        EXPECT_NEAR(played.front(), 0.1, 0.001);
        // The end is declared with up to one block still to be heard (0.0085 on the ramp at twice the speed).
        EXPECT_NEAR(played[played.size() - 2], 0.5, 0.009);
    }
}

// Speed changes of 1x to 2x to 0.5x and back to 1x while a clip plays from its file and through its proxy:
// each takes effect in the sound already queued, which plays on without a gap over 5 ms.
TEST_F(MediaPlayerTest, ChangesSpeedWithoutAGap) {
    const auto clip = test::makeStereoThenMonoClip(scratch_ / "tones.mov", {{500, 0.4}, {700, 0.4}}, 6.0);
    ProxyBuildOptions options;
    options.temporaryDirectory = scratch_.path();
    const auto proxy = generatePlaybackProxy({clip, 0, std::nullopt, probeChannelPlan(clip, {})}, options);
    ASSERT_TRUE(proxy.succeeded());
    for (const auto& file : {clip, proxy.file->path()}) {
        SCOPED_TRACE(file.filename().string());
        // In real time: the decoder keeps far ahead of the device, so a gap is the player's own.
        test::DiskAudio disk(21);
        {
            auto opening = MediaPlayer::open({file, true}, mask_);
            ASSERT_TRUE(opening.player) << opening.error;
            auto& player = *opening.player;
            player.play();
            for (const auto& [at, rate] :
                 std::vector<std::pair<double, double>>{{1.0, 2.0}, {2.5, 0.5}, {3.0, 1.0}}) {
                ASSERT_TRUE(test::waitUntil([&] { return player.currentTime() >= at; }));
                player.setRate(rate);
            }
            ASSERT_TRUE(test::waitUntil([&] { return player.reachedEnd(); }, std::chrono::seconds(60)));
            EXPECT_NEAR(player.currentTime(), 6.0, 0.05);
        }
        EXPECT_LE(longestQuietRun(disk.recorded()), 240u);
    }
}

struct PlaybackRateCase {
    double asked;
    double rate;
};

class PlaybackRateTest : public MediaPlayerTest, public testing::WithParamInterface<PlaybackRateCase> {};

// Faster or slower, the whole clip is played with its pitch kept, in its length divided by the speed.
TEST_P(PlaybackRateTest, ChangesTheLengthAndKeepsThePitch) {
    const auto& c = GetParam();
    const auto clip = test::makeStereoThenMonoClip(scratch_ / "tone.mov", {{440, 0.4}, {440, 0.4}}, 2.0);
    test::DiskAudio disk(2);
    {
        auto opening = MediaPlayer::open({clip, true}, mask_);
        ASSERT_TRUE(opening.player) << opening.error;
        auto& player = *opening.player;
        player.setRate(c.asked);
        player.setRate(std::nan(""));
        EXPECT_DOUBLE_EQ(player.rate(), c.rate);
        player.play();
        ASSERT_TRUE(test::waitUntil([&] { return player.reachedEnd(); }));
        EXPECT_NEAR(player.currentTime(), 2.0, 0.05);
    }
    const auto played = test::soundingFrames(disk.recorded());
    EXPECT_NEAR(static_cast<double>(played.size()) / 2 / 48000, 2.0 / c.rate, 0.05);
    EXPECT_NEAR(test::toneAmplitude(played, 2, 0, 440), 0.4, 0.04);
    EXPECT_LT(test::toneAmplitude(played, 2, 0, 440 * c.rate), 0.04);
}

INSTANTIATE_TEST_SUITE_P(Speeds, PlaybackRateTest,
                         testing::Values(PlaybackRateCase{2.0, 2.0}, PlaybackRateCase{0.5, 0.5},
                                         PlaybackRateCase{3.0, 2.0}, PlaybackRateCase{0.25, 0.5},
                                         PlaybackRateCase{1.5, 1.5}));

// A card that hangs in a read (a FUSE file whose reads beyond 400 kB wait) while the player decodes ahead:
// ending the player waits only until its deadline, and the decoding thread, left to end alone, takes the
// player and its sound device with it once the read returns.
TEST_F(MediaPlayerTest, EndingWhileAReadHangsWaitsOnlyUntilTheDeadline) {
    if (const std::string reason = testsupport::fuseUnavailableReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const auto card = scratch_ / "card";
    std::filesystem::create_directories(card);
    test::makeMonoToneWav(card / "A001.WAV", 20.0);
    const auto log = scratch_ / "calls.log";
    const auto release = scratch_ / "release";
    const testsupport::FuseMount mount("hanging_fs.py", card, scratch_ / "mounted",
                                       {log.native(), release.native(), "read:A001@400000"});
    const testsupport::ReleaseAtEnd releaseAtEnd{release};
    ASSERT_TRUE(mount.mounted());
    const auto stalled = [&] {
        return testsupport::linesStarting(testsupport::readFileOrEmpty(log), "stalled");
    };
    const auto returned = [&] {
        return testsupport::linesStarting(testsupport::readFileOrEmpty(log), "returned");
    };
    const auto threadsBefore = threadCount();
    test::DiskAudio disk(2);

    auto opening = MediaPlayer::open({mount.mountPoint() / "A001.WAV", true}, mask_);
    ASSERT_TRUE(opening.player) << opening.error;
    opening.player->play();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return stalled() > 0 &&
                   testsupport::aThreadIsInACallBeneath(mount.mountPoint(), MediaPlayer::decodingThreadName);
        },
        std::chrono::seconds(60)))
        << "the decoder's read never hung";

    const auto before = std::chrono::steady_clock::now();
    MediaPlayer::endBy(opening.player, before + std::chrono::milliseconds(300));
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_FALSE(opening.player);
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_EQ(returned(), 0u) << "the card answered early";

    testsupport::writeFile(release, "go");
    EXPECT_TRUE(test::waitUntil([&] { return threadCount() == threadsBefore; }, std::chrono::seconds(60)))
        << threadCount() << " threads, " << threadsBefore << " before";
}

} // namespace
} // namespace brimvale
