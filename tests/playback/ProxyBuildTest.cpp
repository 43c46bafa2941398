#include "playback/ProxyBuild.h"

#include "PlaybackTestSupport.h"
#include "media/ChildProcess.h"
#include "playback/ProxyFileMap.h"
#include "playback/ProxyProcessRegistry.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace brimvale {
namespace {

using namespace std::chrono_literals;
using Mapping = ChannelPlan::Mapping;
using test::TempDir;

const std::string whitelist =
    "mov,mp4,m4a,3gp,3g2,mj2,mxf,mpegts,avi,matroska,webm,wav,w64,aiff,mp3,flac,caf,image2";
const std::string video = "yadif=mode=send_frame:parity=auto:deint=interlaced,scale='min(960,iw)':-2";

std::vector<std::string> expectedArguments(const std::string& start, std::vector<std::string> input,
                                           std::vector<std::string> tail) {
    std::vector<std::string> arguments{"-hide_banner", "-loglevel",           "error", "-nostats",
                                       "-progress",    "/tmp/p.log",          "-y",    "-ss",
                                       start,          "-protocol_whitelist", "file",  "-format_whitelist",
                                       whitelist};
    arguments.insert(arguments.end(), input.begin(), input.end());
    for (const char* item :
         {"-map", "0:v:0", "-vf",      video.c_str(), "-c:v",      "libx264",    "-preset", "ultrafast",
          "-crf", "27",    "-pix_fmt", "yuv420p",     "-movflags", "+faststart", "-c:a",    "aac",
          "-b:a", "256k",  "-ac",      "2",           "-ar",       "48000"}) {
        arguments.emplace_back(item);
    }
    arguments.insert(arguments.end(), tail.begin(), tail.end());
    arguments.emplace_back("/tmp/o.mp4");
    return arguments;
}

// A build that keeps the pictures of a proxy of the same stretch: the proxy is read first, as it is.
std::vector<std::string> soundOnlyArguments(const std::string& start, const std::string& source,
                                            std::vector<std::string> tail) {
    std::vector<std::string> arguments{"-hide_banner",
                                       "-loglevel",
                                       "error",
                                       "-nostats",
                                       "-progress",
                                       "/tmp/p.log",
                                       "-y",
                                       "-protocol_whitelist",
                                       "file",
                                       "-format_whitelist",
                                       whitelist,
                                       "-i",
                                       "/tmp/proxy.mp4",
                                       "-ss",
                                       start,
                                       "-protocol_whitelist",
                                       "file",
                                       "-format_whitelist",
                                       whitelist,
                                       "-i",
                                       source};
    for (const char* item : {"-map", "0:v:0", "-c:v", "copy", "-movflags", "+faststart", "-c:a", "aac",
                             "-b:a", "256k", "-ac", "2", "-ar", "48000"}) {
        arguments.emplace_back(item);
    }
    arguments.insert(arguments.end(), tail.begin(), tail.end());
    arguments.emplace_back("/tmp/o.mp4");
    return arguments;
}

struct ArgumentCase {
    const char* name;
    ProxyBuildRequest request;
    std::vector<std::string> expected;
};

void PrintTo(const ArgumentCase& c, std::ostream* out) {
    *out << c.name;
}

ProxyBuildRequest request(std::filesystem::path source, int start, std::optional<int> duration,
                          ChannelPlan plan, std::vector<bool> enabled = {true, true, true, true}) {
    return {std::move(source), start, duration, plan, std::move(enabled), std::nullopt};
}

ProxyBuildRequest soundOnly(ProxyBuildRequest request) {
    request.picturesFrom = "/tmp/proxy.mp4";
    return request;
}

const std::vector<ArgumentCase>& argumentCases() {
    static const std::vector<ArgumentCase> cases{
        {"stereo clip, whole", request("/card/A001.MXF", 60, 30, {Mapping::firstStream, 2, 48000}),
         expectedArguments("60", {"-i", "/card/A001.MXF"}, {"-map", "0:a:0?", "-t", "30"})},
        {"start before the clip, short length",
         request("/card/A001.MXF", -5, 1, {Mapping::firstStream, 2, 48000}),
         expectedArguments("0", {"-i", "/card/A001.MXF"}, {"-map", "0:a:0?", "-t", "3"})},
        {"no length runs to the end",
         request("/card/A001.MXF", 0, std::nullopt, {Mapping::firstStream, 2, 48000}),
         expectedArguments("0", {"-i", "/card/A001.MXF"}, {"-map", "0:a:0?"})},
        {"stereo clip, right muted",
         request("/card/A001.MXF", 0, 8, {Mapping::firstStream, 2, 48000}, {true, false, true, true}),
         expectedArguments("0", {"-i", "/card/A001.MXF"},
                           {"-map", "0:a:0?", "-af", "pan=stereo|c0=1.0000*c0|c1=1.0000*c0", "-t", "8"})},
        {"two mono streams joined", request("/card/A002.MXF", 0, 8, {Mapping::joinedMonoStreams, 2, 48000}),
         expectedArguments("0", {"-i", "/card/A002.MXF"},
                           {"-filter_complex", "[0:a:0][0:a:1]join=inputs=2:channel_layout=stereo[aout]",
                            "-map", "[aout]", "-t", "8"})},
        {"two mono streams, all muted",
         request("/card/A002.MXF", 0, 8, {Mapping::joinedMonoStreams, 2, 48000}, {false, false, true, true}),
         expectedArguments("0", {"-i", "/card/A002.MXF"},
                           {"-filter_complex",
                            "[0:a:0][0:a:1]join=inputs=2:channel_layout=stereo,volume=0[aout]", "-map",
                            "[aout]", "-t", "8"})},
        {"four mono streams, second muted",
         request("/card/A003.MXF", 30, 30, {Mapping::joinedMonoStreams, 4, 48000}, {true, false, true, true}),
         expectedArguments(
             "30", {"-i", "/card/A003.MXF"},
             {"-filter_complex",
              "[0:a:0][0:a:1][0:a:2][0:a:3]join=inputs=4:channel_layout=quad,pan=stereo|c0=0.3333*c0+"
              "0.3333*c2+0.3333*c3|c1=0.3333*c0+0.3333*c2+0.3333*c3[aout]",
              "-map", "[aout]", "-t", "30"})},
        {"three mono streams", request("/card/A004.MXF", 0, 8, {Mapping::joinedMonoStreams, 3, 48000}),
         expectedArguments("0", {"-i", "/card/A004.MXF"},
                           {"-filter_complex", "[0:a:0][0:a:1][0:a:2]join=inputs=3:channel_layout=3.0[aout]",
                            "-map", "[aout]", "-t", "8"})},
        {"four mono streams, second muted, pictures kept",
         soundOnly(request("/card/A003.MXF", 30, 30, {Mapping::joinedMonoStreams, 4, 48000},
                           {true, false, true, true})),
         soundOnlyArguments(
             "30", "/card/A003.MXF",
             {"-filter_complex",
              "[1:a:0][1:a:1][1:a:2][1:a:3]join=inputs=4:channel_layout=quad,pan=stereo|c0=0.3333*c0+"
              "0.3333*c2+0.3333*c3|c1=0.3333*c0+0.3333*c2+0.3333*c3[aout]",
              "-map", "[aout]", "-t", "30"})},
        {"stereo clip, left muted, pictures kept",
         soundOnly(
             request("/card/A001.MXF", 0, 8, {Mapping::firstStream, 2, 48000}, {false, true, true, true})),
         soundOnlyArguments("0", "/card/A001.MXF",
                            {"-map", "1:a:0?", "-af", "pan=stereo|c0=1.0000*c1|c1=1.0000*c1", "-t", "8"})},
        {"an image is read as one file",
         request("/card/shot%d.JPG", 0, 3, {Mapping::firstStream, 0, std::nullopt}),
         expectedArguments("0", {"-pattern_type", "none", "-i", "/card/shot%d.JPG"},
                           {"-map", "0:a:0?", "-t", "3"})},
    };
    return cases;
}

class ProxyArgumentsTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ProxyArgumentsTest, ListsEveryArgumentInOrder) {
    EXPECT_EQ(proxyBuildArguments(GetParam().request, "/tmp/p.log", "/tmp/o.mp4"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Requests, ProxyArgumentsTest, ::testing::ValuesIn(argumentCases()));

class ProxyBuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::hasMediaTools()) {
            GTEST_SKIP() << "ffmpeg is not installed";
        }
        options.temporaryDirectory = temporary.path();
    }

    // Every build leaves the temporary folder as it found it, except for a file it hands over.
    void expectNothingLeft() { EXPECT_TRUE(test::brimvaleFiles(temporary.path()).empty()); }

    TempDir media;
    TempDir temporary;
    TempDir scratch;
    ProxyBuildOptions options;
};

TEST_F(ProxyBuildTest, AMuteOfJoinedMonoStreamsPlaysTheOtherChannels) {
    const std::vector<int> tones{300, 500, 700, 900};
    const auto clip = test::makeMonoStreamsClip(media / "A001.MXF", tones, 4);
    const ChannelPlan plan = probeChannelPlan(clip, {});
    ASSERT_EQ(plan, (ChannelPlan{Mapping::joinedMonoStreams, 4, 48000}));

    std::vector<double> fractions;
    options.progress = [&](double fraction) {
        fractions.push_back(fraction);
    };
    options.expectedDuration = 3;
    auto built = generatePlaybackProxy(request(clip, 0, 3, plan, {true, false, true, true}), options);
    ASSERT_EQ(built.outcome, ProxyBuildOutcome::built);
    ASSERT_TRUE(built.file);
    EXPECT_TRUE(built.file->path().filename().string().starts_with("brimvale-proxy-"));
    EXPECT_EQ(built.file->path().extension(), ".mp4");
    EXPECT_EQ(test::brimvaleFiles(temporary.path()), std::vector<std::string>{built.file->path().filename()});
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.front(), 0);
    EXPECT_EQ(fractions.back(), 1);

    const auto sound = test::decodeAudio(built.file->path(), 2, scratch);
    for (int channel = 0; channel < 2; ++channel) {
        for (std::size_t t = 0; t < tones.size(); ++t) {
            const double amplitude = test::toneAmplitude(sound, 2, channel, tones[t]);
            if (t == 1) {
                EXPECT_LT(amplitude, 0.01) << "muted tone " << tones[t] << " Hz on output " << channel;
            } else {
                // Each audible stream at 0.4 enters the mean of three.
                EXPECT_NEAR(amplitude, 0.4 / 3, 0.03) << "tone " << tones[t] << " Hz on output " << channel;
            }
        }
    }
    built.file.reset();
    expectNothingLeft();
}

// The sound of a built proxy made anew with other switches: the pictures are the proxy's own, packet for
// packet, and the sound has the new switches over the same stretch of the source.
TEST_F(ProxyBuildTest, ASoundMadeAnewKeepsThePicturesAndTakesTheSwitches) {
    const std::vector<int> tones{300, 500, 700, 900};
    const auto clip = test::makeMonoStreamsClip(media / "A001.MXF", tones, 8);
    const ChannelPlan plan = probeChannelPlan(clip, {});
    const auto built = generatePlaybackProxy(request(clip, 4, 4, plan), options);
    ASSERT_EQ(built.outcome, ProxyBuildOutcome::built);
    auto again = request(clip, 4, 4, plan, {true, false, true, true});
    again.picturesFrom = built.file->path();
    const auto remade = generatePlaybackProxy(again, options);
    ASSERT_EQ(remade.outcome, ProxyBuildOutcome::built);

    const auto pictures = [](const std::filesystem::path& file) {
        return runChildProcess("/usr/bin/ffmpeg", {"-v", "error", "-i", file.string(), "-map", "0:v", "-c",
                                                   "copy", "-f", "hash", "-hash", "md5", "-"})
            .standardOutput;
    };
    EXPECT_FALSE(pictures(built.file->path()).empty());
    EXPECT_EQ(pictures(remade.file->path()), pictures(built.file->path()));
    const auto sound = test::decodeAudio(remade.file->path(), 2, scratch);
    EXPECT_NEAR(static_cast<double>(sound.size()) / 2 / 48000, 4, 0.1);
    for (int channel = 0; channel < 2; ++channel) {
        EXPECT_LT(test::toneAmplitude(sound, 2, channel, 500), 0.01) << "output " << channel;
        for (const int tone : {300, 700, 900}) {
            EXPECT_NEAR(test::toneAmplitude(sound, 2, channel, tone), 0.4 / 3, 0.03) << tone << " Hz";
        }
    }
}

// A file whose first stream is stereo and whose later streams are mono maps only the stereo stream: the
// mute switches act on its two channels, not on four channels of which two are not there.
TEST_F(ProxyBuildTest, AMuteActsOnTheChannelsOfTheMappedStream) {
    const auto clip = test::makeStereoThenMonoClip(media / "mixed.mov",
                                                   {{300, 0.4}, {500, 0.4}, {700, 0.4}, {900, 0.4}}, 4);
    const ChannelPlan plan = probeChannelPlan(clip, {});
    ASSERT_EQ(plan.channels, 2);

    auto built = generatePlaybackProxy(request(clip, 0, 3, plan, {true, false, true, true}), options);
    ASSERT_EQ(built.outcome, ProxyBuildOutcome::built);
    const auto sound = test::decodeAudio(built.file->path(), 2, scratch);
    for (int channel = 0; channel < 2; ++channel) {
        EXPECT_NEAR(test::toneAmplitude(sound, 2, channel, 300), 0.4, 0.05) << "output " << channel;
        EXPECT_LT(test::toneAmplitude(sound, 2, channel, 500), 0.01) << "output " << channel;
        EXPECT_LT(test::toneAmplitude(sound, 2, channel, 700), 0.01) << "output " << channel;
    }
}

TEST_F(ProxyBuildTest, ABuildPastTheEndIsRefused) {
    const auto clip = test::makeMonoStreamsClip(media / "A002.MXF", {300, 500}, 4);
    const auto built = generatePlaybackProxy(request(clip, 30, 3, probeChannelPlan(clip, {})), options);
    EXPECT_EQ(built.outcome, ProxyBuildOutcome::noFrameWritten);
    EXPECT_FALSE(built.file);
    expectNothingLeft();
}

TEST_F(ProxyBuildTest, RefusedInputsAndMissingToolsBuildNothing) {
    const auto clip = test::makeMonoStreamsClip(media / "A003.MXF", {300}, 1);
    const ChannelPlan plan{Mapping::firstStream, 1, 48000};
    EXPECT_EQ(generatePlaybackProxy(request(media / "absent.MXF", 0, 3, plan), options).outcome,
              ProxyBuildOutcome::inputRefused);
    std::filesystem::create_symlink(clip, scratch / "outside.MXF");
    EXPECT_EQ(generatePlaybackProxy(request(scratch / "outside.MXF", 0, 3, plan),
                                    [&] {
                                        auto scoped = options;
                                        scoped.scope = scratch.path() / "card";
                                        return scoped;
                                    }())
                  .outcome,
              ProxyBuildOutcome::inputRefused);

    auto noTools = options;
    noTools.tools = ToolLocator(ToolSearchPaths{std::nullopt, {}, std::nullopt});
    EXPECT_EQ(generatePlaybackProxy(request(clip, 0, 3, plan), noTools).outcome, ProxyBuildOutcome::noFfmpeg);
    expectNothingLeft();
}

TEST_F(ProxyBuildTest, CancellingLeavesNoChildAndNoTemporaryFile) {
    const auto clip = test::makeMonoStreamsClip(media / "A004.MXF", {300, 500, 700, 900}, 4);
    pid_t child = -1;
    options.onProcessStarted = [&](pid_t pid) {
        child = pid;
    };
    // Asked first right after the launch, before ffmpeg can have done its work.
    options.shouldCancel = [&] {
        return child > 0;
    };
    const auto built =
        generatePlaybackProxy(request(clip, 0, std::nullopt, probeChannelPlan(clip, {})), options);
    EXPECT_EQ(built.outcome, ProxyBuildOutcome::cancelled);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(test::processIsGone(child));
    expectNothingLeft();
}

// A child that ignores the polite signals holds its build's thread for the whole stop, but never the
// thread that asks for the stop.
TEST_F(ProxyBuildTest, StoppingEveryBuildDoesNotWaitForTheChildren) {
    TempDir tools;
    const auto pidFile = scratch / "pid";
    testsupport::writeScript(tools / "ffmpeg", "#!/bin/sh\ntrap '' INT TERM\necho $$ > " + pidFile.string() +
                                                   "\nwhile :; do sleep 0.05; done\n");
    options.tools = ToolLocator(ToolSearchPaths{tools.path(), {}, std::nullopt});
    const auto registry = std::make_shared<ProxyProcessRegistry>();
    options.registry = registry;
    options.token = platform::Uuid::random();
    const auto source = media.makeFile("A005.MXF", 16);

    std::atomic<bool> finished{false};
    ProxyBuildResult built;
    std::thread worker([&] {
        built = generatePlaybackProxy(request(source, 0, 3, {Mapping::firstStream, 2, 48000}), options);
        finished = true;
    });
    const pid_t child = test::readPid(pidFile);
    ASSERT_GT(child, 0);
    EXPECT_EQ(registry->size(), 1U);

    registry->stopAll();
    EXPECT_EQ(registry->size(), 0U);
    EXPECT_FALSE(finished.load());
    EXPECT_FALSE(test::processIsGone(child));

    worker.join(); // the child is killed after the interrupt and terminate pauses
    EXPECT_EQ(built.outcome, ProxyBuildOutcome::cancelled);
    EXPECT_TRUE(test::processIsGone(child));
    expectNothingLeft();
    registry->stopAll();
}

TEST_F(ProxyBuildTest, AProxyNobodyKeepsIsDeleted) {
    const auto clip = test::makeMonoStreamsClip(media / "A006.MXF", {300, 500}, 4);
    const auto plan = probeChannelPlan(clip, {});
    auto first = generatePlaybackProxy(request(clip, 0, 3, plan), options);
    auto second = generatePlaybackProxy(request(clip, 0, 3, plan), options);
    ASSERT_TRUE(first.succeeded());
    ASSERT_TRUE(second.succeeded());
    const auto firstPath = first.file->path();
    const auto secondPath = second.file->path();

    ProxyFileMap kept;
    const std::string key = clip.string() + "#ch11#t0";
    kept.keep(key, std::move(first.file));
    kept.keep(key, std::move(second.file));
    EXPECT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept.find(key), secondPath);
    EXPECT_FALSE(std::filesystem::exists(firstPath)) << "the replaced build stays behind";

    // A build whose preview went away meanwhile: its result is dropped unclaimed.
    { auto orphan = generatePlaybackProxy(request(clip, 0, 3, plan), options); }
    EXPECT_EQ(test::brimvaleFiles(temporary.path()), std::vector<std::string>{secondPath.filename()});

    kept.clear();
    EXPECT_EQ(kept.find(key), std::nullopt);
    expectNothingLeft();
}

// Two builds under one token: the later one holds the entry, and the earlier one ending does not take it
// away.
TEST(ProxyProcessRegistryTest, ALaterBuildUnderOneTokenTakesTheEntryOver) {
    ProxyProcessRegistry registry;
    const auto token = platform::Uuid::random();
    ChildProcess first("/bin/sleep", {"30"});
    ChildProcess second("/bin/sleep", {"30"});
    ASSERT_TRUE(first.isLaunched());
    ASSERT_TRUE(second.isLaunched());
    std::optional<ProxyProcessRegistry::Entry> earlier;
    std::optional<ProxyProcessRegistry::Entry> later;
    earlier.emplace(&registry, token, first);
    later.emplace(&registry, token, second);
    EXPECT_EQ(registry.size(), 1U);
    earlier.reset();
    EXPECT_EQ(registry.size(), 1U);

    registry.stopAll();
    EXPECT_EQ(registry.size(), 0U);
    EXPECT_TRUE(second.wait().cancelled);
    later.reset();
    EXPECT_EQ(registry.size(), 0U);
    first.requestStop();
    EXPECT_TRUE(first.wait().cancelled);
}

} // namespace
} // namespace brimvale
