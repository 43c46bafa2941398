#include "PreviewTestSupport.h"
#include "media/ChildProcess.h"
#include "media/TemporaryFile.h"
#include "platform/StopGrace.h"
#include "platform/UiThread.h"
#include "playback/DiskAudio.h"
#include "playback/MediaPlayer.h"
#include "playback/PlaybackTestSupport.h"
#include "preview/CameraCardPreviewStore.h"
#include "support/Files.h"
#include "support/FuseMount.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace brimvale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::linesStarting;
using testsupport::processEventsUntil;

struct HungCardCase {
    const char* name;
    // The calls of the test filesystem that hang.
    std::vector<std::string> stalls;
    // Plays the clip first, so that the player's own decoding thread hangs.
    bool play;
    // The open that drops what the kernel holds of the clip comes before the calls hang, as its own open
    // and close would hang.
    bool dropCacheFirst = false;
    // The calls hang from the end of playback's own probe of the clip on, so that the player's opening of
    // the clip is the call that hangs.
    bool hangFromPlayerOpen = false;
};

class HungCardPreviewTest : public ::testing::TestWithParam<HungCardCase> {
protected:
    void SetUp() override {
        if (const std::string reason = testsupport::fuseUnavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        if (!test::hasMediaTools()) {
            GTEST_SKIP() << "ffmpeg or ffprobe is missing; no clip can be made";
        }
    }
    // One try of the case in `folder`; `hung` tells whether a call of the store's own hung in time.
    void closeWhileHung(const HungCardCase& c, const fs::path& folder, bool& hung);

    test::TempDir scratch;
};

// The preview window closes, or the program quits, while the card it shows hangs in a call: the store goes
// within the grace plus 1 s, and its work left inside the call ends alone, with no store to report to, once
// the card answers.
TEST_P(HungCardPreviewTest, TheStoreGoesWithinSecondsAndItsStuckWorkEndsWhenTheCardAnswers) {
    const platform::UiThread uiThread;
    // Which thread meets the hang first varies on a loaded machine; a try in which no call of the
    // store's own hung in time is made again on a fresh card.
    bool hung = false;
    for (int attempt = 0; attempt < 3 && !hung && !HasFatalFailure(); ++attempt) {
        closeWhileHung(GetParam(), scratch / ("try" + std::to_string(attempt)), hung);
    }
    EXPECT_TRUE(hung) << "no call of the store's own hung";
}

void HungCardPreviewTest::closeWhileHung(const HungCardCase& c, const fs::path& folder, bool& hung) {
    const fs::path card = folder / "card";
    fs::create_directories(card / "DCIM/100");
    // 90 s, 8.6 MB: the probes read the first 5 MB, the player reads on into the hang.
    test::makeMonoToneWav(card / "DCIM/100/A001.WAV", 90.0);
    const fs::path log = folder / "calls.log";
    const fs::path release = folder / "release";
    const fs::path armed = folder / "armed";
    std::vector<std::string> arguments{log.native(), release.native()};
    arguments.insert(arguments.end(), c.stalls.begin(), c.stalls.end());
    arguments.push_back("armed:" + armed.native());
    const testsupport::FuseMount mount("hanging_fs.py", card, folder / "mounted", arguments);
    const testsupport::ReleaseAtEnd releaseAtEnd{release};
    ASSERT_TRUE(mount.mounted());
    const auto calls = [&](const char* word) {
        return linesStarting(testsupport::readFileOrEmpty(log), word);
    };
    const test::DiskAudio audio(2);

    PreviewStoreOptions options = PreviewStoreOptions::standard();
    options.tools = test::installedTools();
    options.temporaryDirectory = folder / "temporary";
    fs::create_directories(options.temporaryDirectory);
    const fs::path playbackAsked = folder / "playback asked";
    if (c.hangFromPlayerOpen) {
        const fs::path tools = folder / "tools";
        fs::create_directories(tools);
        testsupport::writeScript(tools / "ffprobe", "#!/bin/sh\n/usr/bin/ffprobe \"$@\"\nstatus=$?\n[ -e '" +
                                                        playbackAsked.string() + "' ] && : > '" +
                                                        armed.string() + "'\nexit $status\n");
        fs::create_symlink("/usr/bin/ffmpeg", tools / "ffmpeg");
        options.tools = test::toolsIn(tools);
    }
    auto store = std::make_unique<CameraCardPreviewStore>(options);
    if (!c.play && !c.hangFromPlayerOpen) {
        testsupport::writeFile(armed, "");
    }
    store->load(mount.mountPoint());
    if (c.hangFromPlayerOpen) {
        ASSERT_TRUE(
            processEventsUntil([&] { return store->clips().size() == 1 && !store->isLoading(); }, 60s))
            << "no clip listed";
        testsupport::writeFile(playbackAsked, "");
        store->selectClip(store->clips().front());
        store->togglePlayback();
    } else if (c.play) {
        ASSERT_TRUE(processEventsUntil([&] { return store->clips().size() == 1; }, 60s)) << "no clip listed";
        store->selectClip(store->clips().front());
        store->togglePlayback();
        ASSERT_TRUE(processEventsUntil(
            [&] { return store->player() != nullptr && store->playbackCurrentTime() > 0.5; }, 60s))
            << "not playing: " << store->playbackStatusText();
        // An open drops what the kernel holds of the file, so the player's next reads reach the card.
        if (c.dropCacheFirst) {
            std::ifstream(mount.mountPoint() / "DCIM/100/A001.WAV").close();
        }
        testsupport::writeFile(armed, "");
        if (!c.dropCacheFirst) {
            // Not on this thread: once the card is armed, the open can wait behind a read of the player's
            // that already hangs, and only this thread releases the card.
            std::thread([file = mount.mountPoint() / "DCIM/100/A001.WAV"] {
                std::ifstream(file).close();
            }).detach();
        }
    }
    const std::string hungThread = c.hangFromPlayerOpen ? "preview-playbac"
                                   : c.play             ? MediaPlayer::decodingThreadName
                                                        : "";
    // The card hangs until this test releases it: the test filesystem's own limit is far beyond.
    if (!processEventsUntil(
            [&] {
                return calls("stalled") > 0 &&
                       testsupport::aThreadIsInACallBeneath(mount.mountPoint(), hungThread);
            },
            30s)) {
        return;
    }
    hung = true;

    const auto closedAt = std::chrono::steady_clock::now();
    store.reset();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closedAt);
    EXPECT_LE(took, stopGrace + 1s) << "closing took " << took.count() << " ms";
    EXPECT_EQ(calls("returned"), 0u) << "the card answered early";

    testsupport::writeFile(release, "go");
    EXPECT_TRUE(processEventsUntil([&] { return calls("returned") == calls("stalled"); }, 60s));
    // Late results are posted to a store that has gone.
    processEventsUntil([] { return false; }, 300ms);
}

// While a clip plays and its reads hang, each other kind of call the card can hang in hangs too: closing
// the preview makes none of them on the window's thread.
const std::string playingRead = "read:A001@7000000";

INSTANTIATE_TEST_SUITE_P(
    Calls, HungCardPreviewTest,
    ::testing::Values(HungCardCase{"CatalogListing", {"readdir:100"}, false},
                      HungCardCase{"PlayingClipRead", {playingRead}, true},
                      HungCardCase{"PlayingClipReadAndStatfs", {playingRead, "statfs:"}, true},
                      HungCardCase{"PlayingClipReadAndStatOfTheRoot", {playingRead, "getattr:/"}, true},
                      HungCardCase{"PlayingClipReadAndOpen", {playingRead, "open:"}, true, true},
                      HungCardCase{"PlayingClipReadAndClose", {playingRead, "flush:"}, true, true},
                      HungCardCase{"PlayingClipReadAndListing", {playingRead, "readdir:"}, true},
                      HungCardCase{"StartingClipOpen", {"open:A001"}, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The program quits while a proxy build hangs on the card: the build's files belong to its stuck work, which
// the program leaves behind, so they are still there when the program has gone; once the card answers, the
// next start removes them.
TEST(HungProxyBuildTest, NoProxyFileOutlivesAQuitOnceTheCardAnswersAndTheProgramStartsAgain) {
    if (const std::string reason = testsupport::fuseUnavailableReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    if (!test::hasMediaTools()) {
        GTEST_SKIP() << "ffmpeg or ffprobe is missing; no clip can be made";
    }
    test::TempDir scratch;
    const fs::path card = scratch / "card";
    fs::create_directories(card);
    test::makeMonoStreamsClip(card / "A001.MXF", {400, 600}, 4, {"64x48", 25, "mpeg2video"});
    const fs::path log = scratch / "calls.log";
    const fs::path release = scratch / "release";
    const fs::path armed = scratch / "armed";
    const auto calls = [&](const char* word) {
        return linesStarting(testsupport::readFileOrEmpty(log), word);
    };
    // The proxy build's own ffmpeg arms the card: every opening of the clip hangs from then on, beyond
    // the reach of any signal.
    const fs::path tools = scratch / "tools";
    fs::create_directories(tools);
    testsupport::writeScript(tools / "ffmpeg", "#!/bin/sh\ncase \" $* \" in *\" -progress \"*) : > " +
                                                   armed.string() + ";; esac\nexec /usr/bin/ffmpeg \"$@\"\n");
    fs::create_symlink("/usr/bin/ffprobe", tools / "ffprobe");
    const fs::path temporary = scratch / "temporary";
    fs::create_directories(temporary);
    const testsupport::FuseMount mount(
        "hanging_fs.py", card, scratch / "mounted",
        {log.native(), release.native(), "open:A001", "armed:" + armed.native()});
    const testsupport::ReleaseAtEnd releaseAtEnd{release};
    ASSERT_TRUE(mount.mounted());
    const auto proxyFiles = [&] {
        std::vector<std::string> names = testsupport::directoryNames(temporary);
        std::erase_if(names, [](const std::string& name) { return !name.starts_with("brimvale-proxy"); });
        return names;
    };

    std::atomic<bool> quit{false};
    std::string output;
    std::mutex outputLock;
    ChildProcessResult ended;
    std::thread program([&] {
        ChildProcess child(fs::read_symlink("/proc/self/exe"),
                           {"--quit-while-a-build-hangs", mount.mountPoint().string(), temporary.string(),
                            tools.string(), log.string()});
        ChildProcessOptions options;
        options.timeout = 180s;
        options.standardOutputSink = [&](std::string_view text) {
            const std::lock_guard guard(outputLock);
            output += text;
            quit = output.find("quit\n") != std::string::npos;
        };
        ended = child.wait(options);
    });
    const bool quitInTime = processEventsUntil([&] { return quit.load(); }, 120s);
    {
        const std::lock_guard guard(outputLock);
        EXPECT_TRUE(quitInTime) << output;
    }
    // The stuck build's proxy and progress report, left by the quit.
    EXPECT_EQ(proxyFiles().size(), 2u);
    testsupport::writeFile(release, "go");
    program.join();
    EXPECT_TRUE(ended.exited && ended.exitStatus == 0) << ended.standardError;
    EXPECT_TRUE(processEventsUntil([&] { return calls("returned") == calls("stalled"); }, 60s));

    // What the program does first when it starts again.
    removeAbandonedTemporaryFiles(temporary);
    EXPECT_TRUE(proxyFiles().empty()) << proxyFiles().front();
}

} // namespace
} // namespace brimvale
