/*
 * Checks proxy builds from the argument list up to the finished file. One table compares the
 * arguments for a request word by word without running anything. The build tests then make small
 * clips, run real builds into a private temporary folder and look at the outcome, the sound and
 * what remains in the folder. Others cancel a build, stop all builds through a shared registry,
 * and follow a finished file's ownership from the build result into the map that keeps it.
 */
#include "playback/ProxyBuild.h"

#include "PlaybackTestSupport.h"
#include "media/ChildProcess.h"
#include "playback/ProxyFileMap.h"
#include "playback/ProxyProcessRegistry.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace brimvale {
namespace {

using namespace std::chrono_literals;
using Mapping = ChannelPlan::Mapping;
using test::TempDir;

// Compared as one string, so the order of the names counts as much as the names themselves.
const std::string whitelist =
    "mov,mp4,m4a,3gp,3g2,mj2,mxf,mpegts,avi,matroska,webm,wav,w64,aiff,mp3,flac,caf,image2";
// Deinterlaces just the frames marked as interlaced, then limits the width to 960 without
// enlarging: 1920x1080 becomes 960x540, while a 640 wide picture keeps its width. The -2 rounds
// the height to an even number, which yuv420p with libx264 needs. The quotes keep the comma inside
// min() from ending the filter.
const std::string video = "yadif=mode=send_frame:parity=auto:deint=interlaced,scale='min(960,iw)':-2";

// Puts the parts that vary between the fixed ones. The start stands before the input, so ffmpeg
// seeks in the source rather than decoding up to that point; the tail holds the sound mapping and
// the length, which are output options and so must come after the input and before the output
// file.
std::vector<std::string> expectedArguments(const std::string& start, std::vector<std::string> input,
                                           std::vector<std::string> tail) {
    // The log path here and the output path at the end must match those the argument test passes
    // in.
    std::vector<std::string> arguments{"-hide_banner", "-loglevel",           "error", "-nostats",
                                       "-progress",    "/tmp/p.log",          "-y",    "-ss",
                                       start,          "-protocol_whitelist", "file",  "-format_whitelist",
                                       whitelist};
    arguments.insert(arguments.end(), input.begin(), input.end());
    for (const char* item :
         {"-map",      "0:v:0", "-vf",  video.c_str(), "-c:v",    "libx264",   "-preset",
          "ultrafast", "-crf",  "27",   "-pix_fmt",    "yuv420p", "-movflags", "+faststart",
          "-c:a",      "aac",   "-b:a", "256k",        "-ar",     "48000"}) {
        arguments.emplace_back(item);
    }
    arguments.insert(arguments.end(), tail.begin(), tail.end());
    arguments.emplace_back("/tmp/o.mp4");
    return arguments;
}

struct ArgumentCase {
    const char* name;
    // The argument test passes this straight to the function under test, so negative starts and
    // very short lengths stay in it as asked.
    ProxyBuildRequest request;
    std::vector<std::string> expected;
};

void PrintTo(const ArgumentCase& c, std::ostream* out) {
    *out << c.name;
}

ProxyBuildRequest request(std::filesystem::path source, int start, std::optional<int> duration,
                          ChannelPlan plan) {
    return {std::move(source), start, duration, plan};
}

// The planned count stops at 4 while the last value carries the stream's full count. Six channels
// give 4 and 6, and the expected filter still maps all six, so the arguments must follow the full
// count.
ChannelPlan oneStream(int channels) {
    return {Mapping::firstStream, std::min(channels, 4), 48000, channels};
}

// The edge cases show the limits: a start of -5 becomes 0, a length of 1 becomes 3, and no length
// leaves -t out. Up to six channels are mapped one to one; of ten, the first seven stay alone and
// the eighth output takes a third of each of the last three. The image case needs pattern_type
// none, or ffmpeg would read %d in the name as a numbered sequence.
const std::vector<ArgumentCase>& argumentCases() {
    static const std::vector<ArgumentCase> cases{
        {"stereo clip, whole", request("/card/A001.MXF", 60, 30, oneStream(2)),
         expectedArguments(
             "60", {"-i", "/card/A001.MXF"},
             {"-map", "0:a:0?", "-af", "channelmap=map=0|1:channel_layout=stereo", "-t", "30"})},
        {"start before the clip, short length", request("/card/A001.MXF", -5, 1, oneStream(1)),
         expectedArguments("0", {"-i", "/card/A001.MXF"},
                           {"-map", "0:a:0?", "-af", "channelmap=map=0:channel_layout=mono", "-t", "3"})},
        {"no length runs to the end, channels unknown",
         request("/card/A001.MXF", 0, std::nullopt, {Mapping::firstStream, 2, 48000}),
         expectedArguments("0", {"-i", "/card/A001.MXF"}, {"-map", "0:a:0?"})},
        {"one stream of four channels", request("/card/A001.MXF", 0, 8, oneStream(4)),
         expectedArguments(
             "0", {"-i", "/card/A001.MXF"},
             {"-map", "0:a:0?", "-af", "channelmap=map=0|1|2|3:channel_layout=4.0", "-t", "8"})},
        {"one stream of six channels", request("/card/A001.MXF", 0, 8, oneStream(6)),
         expectedArguments(
             "0", {"-i", "/card/A001.MXF"},
             {"-map", "0:a:0?", "-af", "channelmap=map=0|1|2|3|4|5:channel_layout=6.0", "-t", "8"})},
        {"one stream of ten channels", request("/card/A001.MXF", 0, 8, oneStream(10)),
         expectedArguments("0", {"-i", "/card/A001.MXF"},
                           {"-map", "0:a:0?", "-af",
                            "pan=octagonal|c0=c0|c1=c1|c2=c2|c3=c3|c4=c4|c5=c5|c6=c6|c7=0.3333*c7+0.3333*c8+"
                            "0.3333*c9",
                            "-t", "8"})},
        {"two mono streams joined", request("/card/A002.MXF", 0, 8, {Mapping::joinedMonoStreams, 2, 48000}),
         expectedArguments("0", {"-i", "/card/A002.MXF"},
                           {"-filter_complex",
                            "[0:a:0][0:a:1]join=inputs=2:channel_layout=stereo:map=0.0-FL|1.0-FR[aout]",
                            "-map", "[aout]", "-t", "8"})},
        {"three mono streams", request("/card/A004.MXF", 0, 8, {Mapping::joinedMonoStreams, 3, 48000}),
         expectedArguments(
             "0", {"-i", "/card/A004.MXF"},
             {"-filter_complex",
              "[0:a:0][0:a:1][0:a:2]join=inputs=3:channel_layout=3.0:map=0.0-FL|1.0-FR|2.0-FC[aout]", "-map",
              "[aout]", "-t", "8"})},
        {"four mono streams", request("/card/A003.MXF", 30, 30, {Mapping::joinedMonoStreams, 4, 48000}),
         expectedArguments("30", {"-i", "/card/A003.MXF"},
                           {"-filter_complex",
                            "[0:a:0][0:a:1][0:a:2][0:a:3]join=inputs=4:channel_layout=4.0:map=0.0-FL|1.0-FR|"
                            "2.0-FC|3.0-BC[aout]",
                            "-map", "[aout]", "-t", "30"})},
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

// Clips, build output and other test files live in separate folders, so that a listing of the
// temporary one shows what the builds themselves left there.
class ProxyBuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::hasMediaTools()) {
            // A skip in SetUp returns at once and keeps the test body from running, so the tests
            // of this fixture need no check of their own.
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

// The sound of a proxy's first audio stream: every channel as ffmpeg decodes it, in its order.
struct ProxySound {
    int channels = 0;
    std::string layout;
    std::vector<float> samples;
};

// Reads the channel count with ffprobe and the samples with ffmpeg. The count comes first in the
// CSV line, so atoi stops at the comma; with no output it gives 0, which fails the caller's
// comparison.
ProxySound proxySound(const std::filesystem::path& file, const TempDir& scratch) {
    const auto probed =
        testsupport::runProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                 "stream=channels,channel_layout", "-of", "csv=p=0", file.string()});
    ProxySound sound;
    const auto comma = probed.output.find(',');
    sound.channels = std::atoi(probed.output.c_str());
    if (comma != std::string::npos) {
        sound.layout =
            probed.output.substr(comma + 1, probed.output.find_first_of("\r\n", comma) - comma - 1);
    }
    const auto raw = scratch / "sound.f32";
    // No -ac here, unlike decodeAudio: a forced channel count would make ffmpeg remix, and the
    // test could no longer tell which channel a tone was on.
    test::ffmpeg({"-i", file.string(), "-map", "0:a:0", "-ar", "48000", "-f", "f32le", raw.string()});
    const std::string bytes = testsupport::readFileOrEmpty(raw);
    sound.samples.resize(bytes.size() / sizeof(float));
    std::memcpy(sound.samples.data(), bytes.data(), sound.samples.size() * sizeof(float));
    std::filesystem::remove(raw);
    return sound;
}

struct ChannelCase {
    const char* name;
    // Frequencies in Hz by input channel: the tone at index t is the only sound on channel t of
    // the source, which makes each channel recognisable after the build.
    std::vector<int> tones;
    // One stream of all the tones rather than one mono stream each.
    bool oneStream;
    // The proxy's channels; the last one carries the tones from there on together.
    int channels;
};

void PrintTo(const ChannelCase& c, std::ostream* out) {
    *out << c.name;
}

class ProxyChannelsTest : public ::testing::TestWithParam<ChannelCase> {
protected:
    TempDir media;
    TempDir temporary;
    TempDir scratch;
};

// A proxy keeps the channels apart in the plan's order, CH1 first whatever the count, with no switch
// baked in: the player mutes them live. Nothing but the handed-over proxy is left behind.
TEST_P(ProxyChannelsTest, EveryPlannedChannelIsKeptInOrder) {
    if (!test::hasMediaTools()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const ChannelCase& c = GetParam();
    const auto clip = c.oneStream ? test::makeOneStreamClip(media / "A001.MXF", c.tones, 3)
                                  : test::makeMonoStreamsClip(media / "A001.MXF", c.tones, 3);
    ProxyBuildOptions options;
    options.temporaryDirectory = temporary.path();
    std::vector<double> fractions;
    options.progress = [&](double fraction) {
        fractions.push_back(fraction);
    };
    // Matches the clip's and the request's 3 seconds, the length against which progress can be
    // measured.
    options.expectedDuration = 3;
    // The plan is probed from the clip rather than written by hand, so the test covers the probing
    // and the build together.
    auto built = generatePlaybackProxy(request(clip, 0, 3, probeChannelPlan(clip, {})), options);
    ASSERT_EQ(built.outcome, ProxyBuildOutcome::built);
    EXPECT_TRUE(built.file->path().filename().string().starts_with("brimvale-proxy-"));
    EXPECT_EQ(built.file->path().extension(), ".mp4");
    // Comparing the whole list shows both that the handed-over file is in the folder and that no
    // log or second file stayed beside it.
    EXPECT_EQ(test::brimvaleFiles(temporary.path()), std::vector<std::string>{built.file->path().filename()});
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.front(), 0);
    EXPECT_EQ(fractions.back(), 1);

    const ProxySound sound = proxySound(built.file->path(), scratch);
    ASSERT_EQ(sound.channels, c.channels);
    for (int channel = 0; channel < c.channels; ++channel) {
        for (std::size_t t = 0; t < c.tones.size(); ++t) {
            // Tones beyond the last channel share it. With ten tones on eight channels, indexes 7,
            // 8 and 9 all land on channel 7.
            const int heardOn = std::min(static_cast<int>(t), c.channels - 1);
            const double amplitude = test::toneAmplitude(sound.samples, c.channels, channel, c.tones[t]);
            SCOPED_TRACE("tone " + std::to_string(c.tones[t]) + " Hz on channel " + std::to_string(channel));
            // Each tone is also looked for where it must not be, which catches swapped channels
            // and leaks between them.
            if (heardOn != channel) {
                EXPECT_LT(amplitude, 0.01);
            } else if (static_cast<int>(c.tones.size()) > c.channels) {
                // Folded tones are weakened: 0.3333 of 0.4 is about 0.13, well above this bound.
                // The loose bound serves all tones of such a case, even those that keep a channel
                // to themselves.
                EXPECT_GT(amplitude, 0.05);
            } else {
                EXPECT_NEAR(amplitude, 0.4, 0.05);
            }
        }
    }
    // Giving up the file object deletes the proxy, so this must come after the sound has been
    // read.
    built.file.reset();
    EXPECT_TRUE(test::brimvaleFiles(temporary.path()).empty());
}

// The last function turns the names into parts of test names, so they may hold only letters,
// digits and underscores and must differ from each other.
INSTANTIATE_TEST_SUITE_P(
    Clips, ProxyChannelsTest,
    ::testing::Values(ChannelCase{"OneMonoStream", {400}, false, 1},
                      ChannelCase{"TwoMonoStreams", {400, 600}, false, 2},
                      ChannelCase{"ThreeMonoStreams", {400, 600, 800}, false, 3},
                      ChannelCase{"FourMonoStreams", {400, 600, 800, 1000}, false, 4},
                      ChannelCase{"OneStreamOfFour", {400, 600, 800, 1000}, true, 4},
                      ChannelCase{"OneStreamOfSix", {400, 600, 800, 1000, 1200, 1400}, true, 6},
                      ChannelCase{
                          "OneStreamOfTen", {300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200}, true, 8}),
    [](const auto& info) { return std::string(info.param.name); });

// The clip lasts 4 seconds and the build starts at 30, so the input opens normally but there is
// nothing to encode. That has its own outcome, apart from a refused input.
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
    // The target is a real clip, so this refusal cannot come from a missing file. Both the link
    // and its target lie outside the scope set below.
    std::filesystem::create_symlink(clip, scratch / "outside.MXF");
    EXPECT_EQ(generatePlaybackProxy(request(scratch / "outside.MXF", 0, 3, plan),
                                    [&] {
                                        // Changes a copy, as a scope left in the shared options
                                        // would also apply to the missing-tools build below.
                                        auto scoped = options;
                                        scoped.scope = scratch.path() / "card";
                                        return scoped;
                                    }())
                  .outcome,
              ProxyBuildOutcome::inputRefused);

    auto noTools = options;
    // Empty search paths hide even the installed ffmpeg that the fixture insists on. The clip is
    // valid, so the missing tool alone decides the outcome.
    noTools.tools = ToolLocator(ToolSearchPaths{std::nullopt, {}, std::nullopt});
    EXPECT_EQ(generatePlaybackProxy(request(clip, 0, 3, plan), noTools).outcome, ProxyBuildOutcome::noFfmpeg);
    expectNothingLeft();
}

TEST_F(ProxyBuildTest, CancellingLeavesNoChildAndNoTemporaryFile) {
    const auto clip = test::makeMonoStreamsClip(media / "A004.MXF", {300, 500, 700, 900}, 4);
    // Stays at -1 until a process starts, so the cancel question answers no before the launch and
    // yes from then on. The check after the build proves that a child really ran.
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
    // The trap is set before the pid is written, so once the test can read the pid the script
    // already ignores both signals. The loop never ends by itself, so only a kill can finish it.
    testsupport::writeScript(tools / "ffmpeg", "#!/bin/sh\ntrap '' INT TERM\necho $$ > " + pidFile.string() +
                                                   "\nwhile :; do sleep 0.05; done\n");
    options.tools = ToolLocator(ToolSearchPaths{tools.path(), {}, std::nullopt});
    const auto registry = std::make_shared<ProxyProcessRegistry>();
    options.registry = registry;
    options.token = platform::Uuid::random();
    // Sixteen bytes are enough, as the script never opens its input. The plan is given by hand
    // because there is no real clip to probe.
    const auto source = media.makeFile("A005.MXF", 16);

    std::atomic<bool> finished{false};
    // Filled by the worker and not atomic, so it may be read only after the join.
    ProxyBuildResult built;
    std::thread worker([&] {
        built = generatePlaybackProxy(request(source, 0, 3, {Mapping::firstStream, 2, 48000}), options);
        finished = true;
    });
    const pid_t child = test::readPid(pidFile);
    ASSERT_GT(child, 0);
    EXPECT_EQ(registry->size(), 1U);

    // Returns with the registry already empty while the child still runs and the build has not
    // finished, which shows that the caller did not wait for either.
    registry->stopAll();
    EXPECT_EQ(registry->size(), 0U);
    EXPECT_FALSE(finished.load());
    EXPECT_FALSE(test::processIsGone(child));

    worker.join(); // the child is killed after the interrupt and terminate pauses
    EXPECT_EQ(built.outcome, ProxyBuildOutcome::cancelled);
    EXPECT_TRUE(test::processIsGone(child));
    expectNothingLeft();
    // A stop with no build left must do nothing.
    registry->stopAll();
}

TEST_F(ProxyBuildTest, AProxyNobodyKeepsIsDeleted) {
    const auto clip = test::makeMonoStreamsClip(media / "A006.MXF", {300, 500}, 4);
    const auto plan = probeChannelPlan(clip, {});
    auto first = generatePlaybackProxy(request(clip, 0, 3, plan), options);
    auto second = generatePlaybackProxy(request(clip, 0, 3, plan), options);
    ASSERT_TRUE(first.succeeded());
    ASSERT_TRUE(second.succeeded());
    // The paths are copied now because the file objects are moved into the map below.
    const auto firstPath = first.file->path();
    const auto secondPath = second.file->path();

    ProxyFileMap kept;
    const std::string key = clip.string() + "#ch11#t0";
    kept.keep(key, std::move(first.file));
    // Keeping a second file under the same key replaces the first, and the map's hold on the first
    // was the last one, so its file goes from the disk.
    kept.keep(key, std::move(second.file));
    EXPECT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept.find(key), secondPath);
    EXPECT_FALSE(std::filesystem::exists(firstPath)) << "the replaced build stays behind";

    // A build whose preview went away meanwhile: its result is dropped unclaimed.
    { auto orphan = generatePlaybackProxy(request(clip, 0, 3, plan), options); }
    // The orphan's result ended with its block and took its file along, leaving just the one the
    // map holds.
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
    // Optionals let the test end each entry at a chosen moment, the earlier one first, instead of
    // in the reverse order of scope exit.
    std::optional<ProxyProcessRegistry::Entry> earlier;
    std::optional<ProxyProcessRegistry::Entry> later;
    earlier.emplace(&registry, token, first);
    later.emplace(&registry, token, second);
    EXPECT_EQ(registry.size(), 1U);
    // Both entries share the token, so removing by token alone would drop the second child here
    // and the stop below would miss it.
    earlier.reset();
    EXPECT_EQ(registry.size(), 1U);

    registry.stopAll();
    EXPECT_EQ(registry.size(), 0U);
    EXPECT_TRUE(second.wait().cancelled);
    // This entry ends after the stop has already emptied the registry, which must be harmless.
    later.reset();
    EXPECT_EQ(registry.size(), 0U);
    // The first child lost its place to the second, so the registry's stop did not reach it.
    // Without this request the wait would last until its 30 second sleep ran out.
    first.requestStop();
    EXPECT_TRUE(first.wait().cancelled);
}

} // namespace
} // namespace brimvale
