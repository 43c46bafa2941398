#include "PreviewTestSupport.h"
#include "playback/DiskAudio.h"
#include "playback/MediaPlayer.h"
#include "playback/PlaybackTestSupport.h"
#include "preview/AudioMeterPanel.h"
#include "preview/CameraCardPreviewStore.h"
#include "preview/ClipInspectorView.h"
#include "preview/PlayerPanelView.h"
#include "preview/TransportRowView.h"
#include "support/AccessibleToggle.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <optional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimvale {
namespace {

using namespace std::chrono_literals;
using test::ellipsis;
using test::TempDir;
using testsupport::processEventsUntil;

class PreviewPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::hasMediaTools()) {
            GTEST_SKIP() << "ffmpeg or ffprobe is missing; no clip can be made";
        }
        std::filesystem::create_symlink("/usr/bin/ffprobe", fakes / "ffprobe");
    }

    // At about real time (1024 frames in 21 ms), so that the decoder keeps ahead and the position heard
    // is the position recorded.
    void playInRealTime() {
        audio.reset();
        audio.emplace(21);
    }

    // The proxy grid, short so that a clip of several segments plays in seconds.
    static constexpr double chunkSeconds = 4;

    std::unique_ptr<CameraCardPreviewStore> makeStore(const ToolLocator& tools,
                                                      std::chrono::milliseconds buildTimeout = 45s,
                                                      double chunk = chunkSeconds) {
        PreviewStoreOptions options = PreviewStoreOptions::standard();
        options.tools = tools;
        options.temporaryDirectory = temporary.path();
        options.proxyBuildTimeout = buildTimeout;
        options.proxyFallbackTimeout = buildTimeout;
        options.proxyChunkSeconds = chunk;
        return std::make_unique<CameraCardPreviewStore>(options);
    }

    // A fake ffmpeg: notes each launch (its process id) and then runs `body`.
    ToolLocator fakeFfmpeg(const std::string& body) {
        const auto script = fakes / "ffmpeg";
        // A launch is noted even when the child is stopped at once.
        std::ofstream(script) << "#!/bin/sh\ntrap '' INT TERM\necho $$ >> " << launches().string()
                              << "\ntrap - INT TERM\n"
                              << body << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        return test::toolsIn(fakes.path());
    }
    std::filesystem::path launches() const { return fakes / "launches"; }
    // The real ffmpeg, but a build from `startSeconds` waits for the gate (30 s at most).
    ToolLocator gatedFfmpeg(int startSeconds) {
        return fakeFfmpeg("prev=''\nfor a in \"$@\"; do\n"
                          "  if [ \"$prev\" = -ss ] && [ \"$a\" = " +
                          std::to_string(startSeconds) + " ]; then\n    i=0; while [ ! -e " +
                          gate().string() +
                          " ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                          "  fi\n  prev=\"$a\"\ndone\nexec /usr/bin/ffmpeg \"$@\"");
    }
    std::filesystem::path gate() const { return fakes / "gate"; }
    void openGate() const { std::ofstream(gate()).put('\n'); }
    std::vector<pid_t> launchedProcesses() const {
        std::vector<pid_t> pids;
        std::ifstream stream(launches());
        for (pid_t pid = 0; stream >> pid;) {
            pids.push_back(pid);
        }
        return pids;
    }

    // The player panel of `store`, shown as in the preview window.
    static std::unique_ptr<PlayerPanelView> showPanel(CameraCardPreviewStore& store) {
        auto panel = std::make_unique<PlayerPanelView>(store);
        panel->resize(600, 900);
        panel->show();
        return panel;
    }

    // Loads the card and selects the named clip.
    CameraCardClip select(CameraCardPreviewStore& store, const std::string& name) {
        if (store.clips().empty()) {
            store.load(card.path());
            EXPECT_TRUE(test::loadEnds(store));
        }
        for (const auto& clip : store.clips()) {
            if (clip.fileName == name) {
                store.selectClip(clip);
                return clip;
            }
        }
        ADD_FAILURE() << name << " is not in the catalog";
        return {};
    }

    void record(CameraCardPreviewStore& store) {
        QObject::connect(&store, &CameraCardPreviewStore::playbackStatusTextChanged, &store,
                         [this, &store] { statuses.push_back(store.playbackStatusText()); });
        QObject::connect(&store, &CameraCardPreviewStore::proxyBuildProgressChanged, &store,
                         [this, &store] { progress.push_back(store.proxyBuildProgress()); });
    }

    bool playbackSettles(const CameraCardPreviewStore& store, std::chrono::milliseconds limit = 60s) {
        return processEventsUntil([&] { return !store.isPreparingPlayback(); }, limit);
    }
    // Play pressed, and the mute button of `channel` toggled as an assistive tool does while the segment
    // of 0-4 s is built.
    static void muteWhileTheFirstSegmentIsBuilt(const CameraCardPreviewStore& store,
                                                const PlayerPanelView& panel, int channel) {
        QTest::mouseClick(panel.transport()->playPauseButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil(
            [&] {
                return store.playbackStatusText() ==
                       std::string("Building preview segment 00:00-00:04") + ellipsis;
            },
            30s));
        ASSERT_TRUE(testsupport::toggleAsAssistiveTool(panel.meters()->muteButton(channel)));
    }

    // Plays from where the clip stands until past `seconds`.
    void playUntil(CameraCardPreviewStore& store, double seconds) {
        store.togglePlayback();
        ASSERT_TRUE(playbackSettles(store));
        ASSERT_TRUE(processEventsUntil([&] { return store.playbackCurrentTime() > seconds; }, 30s));
    }
    bool playsToTheEnd(const CameraCardPreviewStore& store, std::chrono::milliseconds limit = 60s) {
        return processEventsUntil(
            [&] {
                return store.player() && store.player()->reachedEnd() && !store.isPlaying() &&
                       !store.isPreparingPlayback();
            },
            limit);
    }
    // Until the segment of `key` has played to its end.
    bool playsToTheEnd(const CameraCardPreviewStore& store, const std::string& key) {
        return processEventsUntil([&] { return store.activePlaybackKey() == key; }, 90s) &&
               playsToTheEnd(store, 60s);
    }

    std::vector<std::string> proxyFiles() const {
        std::vector<std::string> names = test::brimvaleFiles(temporary.path());
        std::erase_if(names, [](const std::string& name) { return !name.starts_with("brimvale-proxy"); });
        return names;
    }

    // A callback every 2 ms by default: about ten times as fast as real time.
    std::optional<test::DiskAudio> audio{std::in_place, 2};
    TempDir card;
    TempDir temporary;
    TempDir fakes;
    std::vector<std::string> statuses;
    std::vector<double> progress;
};

// Long clips whose pictures encode in no time.
const test::SmallPicture smallPicture{"64x48", 25, "mpeg2video"};

// The names of the files created in a folder since the watch began (read without waiting).
class CreatedFiles final {
public:
    explicit CreatedFiles(const std::filesystem::path& folder)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) {
            ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE);
        }
    }
    ~CreatedFiles() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    CreatedFiles(const CreatedFiles&) = delete;
    CreatedFiles& operator=(const CreatedFiles&) = delete;

    std::vector<std::string> names() {
        alignas(inotify_event) char buffer[8192];
        for (ssize_t size = 0; (size = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) {
                    names_.emplace_back(event->name);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return names_;
    }

private:
    int fd_;
    std::vector<std::string> names_;
};

bool processGone(pid_t pid) {
    return processEventsUntil([pid] { return ::kill(pid, 0) != 0; }, 30s);
}

TEST_F(PreviewPlaybackTest, ProxyBuildPublishesItsStatusAndProgressAndTheNextVisitIsCached) {
    test::makeMonoStreamsClip(card / "A001.MXF", {440, 1000}, 4);
    const auto store = makeStore(test::installedTools());
    const auto clip = select(*store, "A001.MXF");
    EXPECT_EQ(store->playbackStatusText(), "Media selected. Press Play to preview.");
    record(*store);
    store->togglePlayback();
    ASSERT_TRUE(playbackSettles(*store));
    ASSERT_TRUE(store->player());
    const std::vector<std::string> expected{"Preparing playback...", "Preparing proxy playback...",
                                            std::string("Building preview segment 00:00-00:04") + ellipsis,
                                            "Playing preview segment 00:00-00:04."};
    EXPECT_EQ(statuses, expected);
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front(), 0.2);
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    for (std::size_t i = 0; i + 1 < progress.size(); ++i) {
        EXPECT_LE(progress[i], 0.85);
    }
    const std::string key = clip.id + "#ch11#t0";
    EXPECT_EQ(store->activePlaybackKey(), key);
    const auto built = store->proxyFile(key);
    ASSERT_TRUE(built);
    EXPECT_EQ(proxyFiles().size(), 1u);

    // Coming back to the clip plays the same file without a build.
    store->selectClip(clip);
    statuses.clear();
    store->togglePlayback();
    ASSERT_TRUE(playbackSettles(*store));
    EXPECT_EQ(statuses, (std::vector<std::string>{"Preparing playback...", "Preparing proxy playback...",
                                                  "Playing cached preview segment."}));
    EXPECT_EQ(store->proxyFile(key), built);
    EXPECT_EQ(proxyFiles().size(), 1u);

    // The proxy keeps every channel: another channel selection plays the same file.
    store->togglePreviewChannel(1);
    store->selectClip(clip);
    store->togglePlayback();
    ASSERT_TRUE(playbackSettles(*store));
    EXPECT_EQ(store->activePlaybackKey(), key);
    EXPECT_EQ(store->proxyFile(key), built);
    EXPECT_EQ(proxyFiles().size(), 1u);

    store->shutdown();
    EXPECT_TRUE(proxyFiles().empty());
}

TEST_F(PreviewPlaybackTest, FailedAndTimedOutBuildsFallBackThenGiveUp) {
    test::makeMonoStreamsClip(card / "A001.MXF", {440}, 4);
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> ending;
        std::size_t launches;
        std::chrono::milliseconds timeout = 400ms;
    };
    const std::string fallbackStatus = std::string("Building fallback preview segment") + ellipsis;
    const Case cases[] = {
        {"failing", "exit 1", {fallbackStatus, "Playback unavailable. Could not prepare proxy."}, 2},
        {"sleeping", "exec sleep 30", {fallbackStatus, "Playback unavailable. Could not prepare proxy."}, 2},
        // The first attempt fails, the second is the real ffmpeg.
        {"failing once",
         "[ $(wc -l < " + launches().string() + ") -gt 1 ] || exit 1\nexec /usr/bin/ffmpeg \"$@\"",
         {fallbackStatus, "Playing fallback preview segment."},
         2,
         30s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(launches());
        statuses.clear();
        progress.clear();
        const auto store = makeStore(fakeFfmpeg(c.body), c.timeout);
        select(*store, "A001.MXF");
        record(*store);
        store->togglePlayback();
        ASSERT_TRUE(
            processEventsUntil([&] { return !store->isPreparingPlayback() && statuses.size() >= 5; }, 30s));
        ASSERT_EQ(statuses.size(), 5u);
        EXPECT_EQ(statuses[2], std::string("Building preview segment 00:00-00:04") + ellipsis);
        EXPECT_EQ(std::vector<std::string>(statuses.begin() + 3, statuses.end()), c.ending);
        EXPECT_EQ(launchedProcesses().size(), c.launches);
        const bool played = c.ending.back() == "Playing fallback preview segment.";
        EXPECT_EQ(store->player() != nullptr, played);
        EXPECT_EQ(store->proxyBuildProgress(), played ? 1.0 : 0.0);
        // Never back below 0.9 once the fallback has begun.
        const auto fallbackAt = std::find(progress.begin(), progress.end(), 0.9);
        ASSERT_NE(fallbackAt, progress.end());
        for (auto it = fallbackAt; it != progress.end() - 1; ++it) {
            EXPECT_GE(*it, 0.9);
        }
        for (const pid_t pid : launchedProcesses()) {
            EXPECT_TRUE(processGone(pid)) << pid;
        }
    }
}

// The preview takes its ffmpeg from the fixed places only: one found only through the search path is
// never run, and the preview says what it says without any ffmpeg; the report still finds it there.
TEST_F(PreviewPlaybackTest, AnFfmpegOnlyOnTheSearchPathIsNotThePreviews) {
    test::makeMonoStreamsClip(card / "A001.MXF", {440}, 4);
    fakeFfmpeg("exec /usr/bin/ffmpeg \"$@\"");
    const std::vector<std::string> expected{"Preparing playback...", "Preparing proxy playback...",
                                            std::string("Building preview segment 00:00-00:04") + ellipsis,
                                            std::string("Building fallback preview segment") + ellipsis,
                                            "Playback unavailable. Could not prepare proxy."};
    TempDir nothing;
    for (const auto& [name, searchPath] :
         {std::pair{"on the search path", std::optional<std::string>(fakes.path().string())},
          std::pair{"nowhere", std::optional<std::string>()}}) {
        SCOPED_TRACE(name);
        statuses.clear();
        const ToolSearchPaths paths{std::nullopt, {nothing.path()}, searchPath, ToolLookup::fixedPlacesOnly};
        const auto store = makeStore(ToolLocator(paths));
        select(*store, "A001.MXF");
        record(*store);
        store->togglePlayback();
        ASSERT_TRUE(processEventsUntil(
            [&] { return !store->isPreparingPlayback() && statuses.size() >= expected.size(); }, 30s));
        EXPECT_EQ(statuses, expected);
        EXPECT_FALSE(store->player());
        EXPECT_TRUE(launchedProcesses().empty());
    }
    ToolSearchPaths report{std::nullopt, {nothing.path()}, fakes.path().string()};
    EXPECT_EQ(ToolLocator(report).ffmpegPath(), fakes / "ffmpeg");
}

TEST_F(PreviewPlaybackTest, BuildOfAClipLeftBehindIsStoppedWithoutFallbackAndLeavesNothing) {
    test::makeMonoStreamsClip(card / "A001.MXF", {440}, 4);
    test::makeStereoThenMonoClip(card / "B001.MOV", {{440, 0.4}, {1000, 0.4}}, 2);
    const auto store = makeStore(fakeFfmpeg("exec sleep 30"));
    select(*store, "A001.MXF");
    CreatedFiles created(temporary.path());
    store->togglePlayback();
    ASSERT_TRUE(processEventsUntil([&] { return launchedProcesses().size() == 1; }, 20s));

    const auto other = select(*store, "B001.MOV");
    EXPECT_EQ(store->playbackStatusText(), "Media selected. Press Play to preview.");
    // The native clip's preparation queues behind the stopped build: once it is ready, that build has
    // ended, and it tried no fallback.
    store->togglePlayback();
    ASSERT_TRUE(playbackSettles(*store, 20s));
    EXPECT_EQ(store->playbackStatusText(), "Playing native full-quality preview.");
    EXPECT_EQ(store->activePlaybackKey(), other.id + "#ch11");
    processEventsUntil([] { return false; }, 200ms);
    EXPECT_EQ(launchedProcesses().size(), 1u);
    EXPECT_TRUE(processGone(launchedProcesses().front()));
    // One build was begun: its output and its progress report.
    auto names = created.names();
    std::erase_if(names, [](const std::string& name) { return !name.starts_with("brimvale-proxy"); });
    EXPECT_EQ(names.size(), 2u);
    EXPECT_EQ(store->playbackStatusText(), "Playing native full-quality preview.");
    EXPECT_TRUE(proxyFiles().empty());
}

TEST_F(PreviewPlaybackTest, ShutdownAndDestructionStopRunningBuildsAndDeleteEveryProxy) {
    test::makeMonoStreamsClip(card / "A001.MXF", {440}, 4);
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "shut down");
        std::filesystem::remove(launches());
        auto store = makeStore(fakeFfmpeg("exec sleep 30"));
        select(*store, "A001.MXF");
        store->togglePlayback();
        ASSERT_TRUE(processEventsUntil([&] { return launchedProcesses().size() == 1; }, 20s));
        if (destroy) {
            store.reset();
        } else {
            store->shutdown();
        }
        EXPECT_TRUE(processGone(launchedProcesses().front()));
        processEventsUntil([] { return false; }, 100ms);
        EXPECT_EQ(launchedProcesses().size(), 1u);
        EXPECT_TRUE(proxyFiles().empty());
    }
}

// The amplitude of a tone in one output channel over a stretch of recorded frames.
double recordedTone(const std::vector<float>& stereo, int channel, double fromSeconds, double seconds,
                    double frequency) {
    const auto begin = static_cast<std::size_t>(fromSeconds * 48000);
    const auto count = static_cast<std::size_t>(seconds * 48000);
    if ((begin + count) * 2 > stereo.size()) {
        return -1;
    }
    return test::blockToneAmplitude(stereo, channel, begin, count, frequency);
}

TEST_F(PreviewPlaybackTest, NativeClipPlaysThroughTheStoreAndItsSwitchMutesLive) {
    test::makeStereoThenMonoClip(card / "B001.MOV", {{500, 0.4}, {1000, 0.4}}, 4);
    playInRealTime();
    std::vector<float> recorded;
    double mutedAt = 0;
    {
        const auto store = makeStore(test::installedTools());
        select(*store, "B001.MOV");
        ASSERT_TRUE(processEventsUntil(
            [&] { return store->nativePlayback(store->selectedClipID().value()).has_value(); }, 20s));
        EXPECT_EQ(store->nativePlayback(*store->selectedClipID()), true);
        EXPECT_EQ(store->previewStartText(*store->selectedClip()),
                  "Press Play to start full-quality preview");
        EXPECT_EQ(store->previewModeText(*store->selectedClip()), "Native full-quality preview ready.");
        store->togglePlayback();
        ASSERT_TRUE(playbackSettles(*store));
        EXPECT_EQ(store->playbackStatusText(), "Playing native full-quality preview.");
        EXPECT_EQ(store->previewModeText(*store->selectedClip()), "Playing native full-quality preview.");
        EXPECT_EQ(store->proxyBuildProgress(), 1.0);
        ASSERT_TRUE(processEventsUntil([&] { return store->playbackCurrentTime() > 1.5; }, 30s));
        store->togglePreviewChannel(0);
        mutedAt = store->playbackCurrentTime();
        ASSERT_TRUE(playsToTheEnd(*store));
        EXPECT_NEAR(store->playbackCurrentTime(), 4, 0.1);
        EXPECT_TRUE(proxyFiles().empty());
    }
    recorded = test::soundingFrames(audio->recorded());
    // The whole clip was heard; the switched-off channel's tone is in the sound until the switch and
    // gone from both outputs from then on.
    EXPECT_NEAR(static_cast<double>(recorded.size()) / 2 / 48000, 4, 0.1);
    for (const int channel : {0, 1}) {
        EXPECT_GT(recordedTone(recorded, channel, 0.25, 0.5, 500), 0.1) << channel;
        EXPECT_LT(recordedTone(recorded, channel, mutedAt + 0.25, 0.5, 500), 0.02) << channel;
    }
}

// The same road as a user's: the panel's Play and the meter panel's mute button, found by the names that
// assistive tools read.
TEST_F(PreviewPlaybackTest, PlayFromThePanelAndMuteFromTheMeterPanelChangeTheSoundHeard) {
    test::makeStereoThenMonoClip(card / "B001.MOV", {{500, 0.4}, {1000, 0.4}}, 4);
    playInRealTime();
    double mutedAt = 0;
    {
        const auto store = makeStore(test::installedTools());
        const auto panel = showPanel(*store);
        select(*store, "B001.MOV");
        const auto button = [&](const QString& name) -> QAbstractButton* {
            for (auto* candidate : panel->findChildren<QAbstractButton*>()) {
                if (candidate->accessibleName() == name && candidate->isVisible()) {
                    return candidate;
                }
            }
            return nullptr;
        };
        QAbstractButton* play = button(QStringLiteral("Play"));
        ASSERT_NE(play, nullptr);
        play->click();
        ASSERT_TRUE(playbackSettles(*store));
        ASSERT_TRUE(processEventsUntil(
            [&] { return store->isPlaying() && store->playbackCurrentTime() > 1.5; }, 30s));
        EXPECT_NE(button(QStringLiteral("Pause")), nullptr);
        QAbstractButton* mute = button(QStringLiteral("Mute CH1"));
        ASSERT_NE(mute, nullptr);
        mute->click();
        mutedAt = store->playbackCurrentTime();
        EXPECT_FALSE(store->previewChannelIsEnabled(0));
        EXPECT_TRUE(mute->isChecked());
        ASSERT_TRUE(playsToTheEnd(*store));
    }
    const std::vector<float> recorded = test::soundingFrames(audio->recorded());
    for (const int channel : {0, 1}) {
        EXPECT_GT(recordedTone(recorded, channel, 0.25, 0.5, 500), 0.1) << channel;
        EXPECT_LT(recordedTone(recorded, channel, mutedAt + 0.25, 0.5, 500), 0.02) << channel;
    }
}

TEST_F(PreviewPlaybackTest, TransportKeepsItsLimitsAndIgnoresNonNumbers) {
    test::makeStereoThenMonoClip(card / "B001.MOV", {{500, 0.4}, {1000, 0.4}}, 2);
    const auto store = makeStore(test::installedTools());
    select(*store, "B001.MOV");
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, double> rates[] = {{3, 2},     {0.25, 0.5}, {nan, 0.5},
                                               {1.5, 1.5}, {inf, 1.5},  {-inf, 1.5}};
    for (const auto& [asked, kept] : rates) {
        store->setPlaybackRate(asked);
        EXPECT_EQ(store->playbackRate(), kept) << asked;
    }
    const std::pair<double, double> seeks[] = {{-1, 0}, {1, 1}, {99, 2}, {nan, 2}, {inf, 2}, {-inf, 2}};
    for (const auto& [asked, kept] : seeks) {
        store->seek(asked);
        EXPECT_NEAR(store->playbackCurrentTime(), kept, 0.05) << asked;
    }
    for (const int index : {-1, 4, 7}) {
        store->togglePreviewChannel(index);
        EXPECT_TRUE(store->previewChannelIsEnabled(index));
    }
    EXPECT_EQ(store->previewChannelEnabled(), (std::vector<bool>{true, true, true, true}));
}

// A switch reaches the proxy segment already playing, as it does a native file: the switched-off
// channel's tone leaves both outputs at once and the other channel is heard on both.
TEST_F(PreviewPlaybackTest, ASwitchReachesTheProxySegmentPlayingAndItsShortTailIsPlayed) {
    // 4.3 s: one chunk of 4 s and a tail of 0.3 s, which the last segment carries.
    test::makeMonoStreamsClip(card / "A001.MXF", {500, 1000}, 4.3, smallPicture);
    playInRealTime();
    std::vector<float> recorded;
    double end = 0;
    double mutedAt = 0;
    {
        const auto store = makeStore(test::installedTools());
        const auto panel = showPanel(*store);
        const auto clip = select(*store, "A001.MXF");
        store->togglePlayback();
        ASSERT_TRUE(playbackSettles(*store));
        ASSERT_TRUE(store->player());
        EXPECT_EQ(store->playbackStatusText(), "Playing preview segment 00:00-00:04.");
        // The tail of the clip (about 0.3 s after 4 s) belongs to this segment.
        EXPECT_GT(store->activeProxyDuration(), 4.25);
        ASSERT_TRUE(processEventsUntil([&] { return store->playbackCurrentTime() > 1.5; }, 30s));
        ASSERT_TRUE(testsupport::toggleAsAssistiveTool(panel->meters()->muteButton(0)));
        mutedAt = store->playbackCurrentTime();
        EXPECT_FALSE(store->previewChannelIsEnabled(0));
        EXPECT_EQ(store->activePlaybackKey(), clip.id + "#ch11#t0");
        ASSERT_TRUE(playsToTheEnd(*store));
        end = store->playbackCurrentTime();
    }
    EXPECT_GT(end, 4.25);
    recorded = test::soundingFrames(audio->recorded());
    // Every second was heard, the short tail too.
    EXPECT_GT(static_cast<double>(recorded.size()) / 2 / 48000, 4.25);
    ASSERT_LT(mutedAt + 0.75, 4.25);
    for (const int channel : {0, 1}) {
        EXPECT_GT(recordedTone(recorded, channel, 0.25, 0.5, 500), 0.1) << channel;
        EXPECT_LT(recordedTone(recorded, channel, mutedAt + 0.25, 0.5, 500), 0.02) << channel;
        EXPECT_GT(recordedTone(recorded, channel, mutedAt + 0.25, 0.5, 1000), 0.3) << channel;
    }
}

// A switch changed while the first segment is still being built is heard in every segment: each keeps its
// channels, and the player mutes them live.
TEST_F(PreviewPlaybackTest, ASwitchChangedWhileTheFirstSegmentIsBuiltIsHeardInEverySegment) {
    // Chunks of 4 s: 0-4 and 4-8; the first build waits for the gate.
    test::makeMonoStreamsClip(card / "A001.MXF", {500, 1000}, 8, smallPicture);
    playInRealTime();
    std::vector<float> recorded;
    {
        const auto store = makeStore(gatedFfmpeg(0));
        const auto panel = showPanel(*store);
        const auto clip = select(*store, "A001.MXF");
        record(*store);
        muteWhileTheFirstSegmentIsBuilt(*store, *panel, 0);
        EXPECT_TRUE(panel->meters()->muteButton(0)->isChecked());
        openGate();
        ASSERT_TRUE(playsToTheEnd(*store, clip.id + "#ch11#t4"));
        EXPECT_NEAR(store->playbackCurrentTime(), 8, 0.1);
        // The second segment was queued behind the first, so the recording holds both.
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Playing preview segment 00:04-00:08."),
                  statuses.end());
    }
    recorded = test::soundingFrames(audio->recorded());
    const double heard = static_cast<double>(recorded.size()) / 2 / 48000;
    ASSERT_GT(heard, 7.5);
    for (double at = 0; at + 0.5 <= heard; at += 0.5) {
        for (const int channel : {0, 1}) {
            EXPECT_LT(recordedTone(recorded, channel, at, 0.5, 500), 0.02) << channel << " at " << at;
            EXPECT_GT(recordedTone(recorded, channel, at, 0.5, 1000), 0.3) << channel << " at " << at;
        }
    }
}

// Four mono streams of a proxy mixed live into two outputs: which of their tones each half second of the
// recording holds, on both outputs. A tone is heard at a third of its level (a mean of three).
struct FourToneSpan {
    double from;
    double to;
    // Nothing: either, as while a switch takes effect.
    std::optional<bool> secondHeard;
};

void expectFourTones(const std::vector<float>& recorded, const std::vector<FourToneSpan>& spans) {
    for (const auto& span : spans) {
        for (double at = span.from; at + 0.5 <= span.to; at += 0.5) {
            for (const int channel : {0, 1}) {
                SCOPED_TRACE("output " + std::to_string(channel) + " at " + std::to_string(at));
                for (const int tone : {400, 800, 1000}) {
                    EXPECT_GT(recordedTone(recorded, channel, at, 0.5, tone), 0.05) << tone;
                }
                if (span.secondHeard == true) {
                    EXPECT_GT(recordedTone(recorded, channel, at, 0.5, 600), 0.05);
                } else if (span.secondHeard == false) {
                    EXPECT_LT(recordedTone(recorded, channel, at, 0.5, 600), 0.01);
                }
            }
        }
    }
}

// CH2 of a four-channel proxy clip muted through its meter button while the first segment is built: the
// first sound heard already lacks it, and the other three are heard from then to the end.
TEST_F(PreviewPlaybackTest, AFourChannelSwitchChangedWhileTheFirstSegmentIsBuiltIsInTheFirstSound) {
    test::makeMonoStreamsClip(card / "A001.MXF", {400, 600, 800, 1000}, 8, smallPicture);
    playInRealTime();
    std::vector<float> recorded;
    {
        const auto store = makeStore(gatedFfmpeg(0));
        const auto panel = showPanel(*store);
        const auto clip = select(*store, "A001.MXF");
        muteWhileTheFirstSegmentIsBuilt(*store, *panel, 1);
        EXPECT_FALSE(store->previewChannelIsEnabled(1));
        openGate();
        ASSERT_TRUE(playsToTheEnd(*store, clip.id + "#ch1111#t4"));
        EXPECT_TRUE(store->proxyFile(clip.id + "#ch1111#t0"));
    }
    recorded = test::soundingFrames(audio->recorded());
    const double heard = static_cast<double>(recorded.size()) / 2 / 48000;
    ASSERT_GT(heard, 7.5);
    expectFourTones(recorded, {{0, heard, false}});
}

// CH2 of a four-channel proxy clip muted through its meter button while a segment plays: the segment heard
// and the one queued behind it play on, muted live, with nothing built anew; the other three tones are
// never missing.
TEST_F(PreviewPlaybackTest, AFourChannelSwitchChangedWhileASegmentPlaysNeverSilencesTheOthers) {
    // Chunks of 8 s: 0-8 and 8-12, so that the second is queued behind the first whatever the machine.
    test::makeMonoStreamsClip(card / "A001.MXF", {400, 600, 800, 1000}, 12, smallPicture);
    playInRealTime();
    std::vector<float> recorded;
    double mutedAt = 0;
    {
        const auto store = makeStore(test::installedTools(), 45s, 8);
        const auto panel = showPanel(*store);
        const auto clip = select(*store, "A001.MXF");
        playUntil(*store, 1);
        const std::size_t files = proxyFiles().size();
        ASSERT_TRUE(testsupport::toggleAsAssistiveTool(panel->meters()->muteButton(1)));
        mutedAt = store->playbackCurrentTime();
        EXPECT_EQ(store->activePlaybackKey(), clip.id + "#ch1111#t0");
        ASSERT_TRUE(playsToTheEnd(*store, clip.id + "#ch1111#t8"));
        EXPECT_NEAR(store->playbackCurrentTime(), 12, 0.1);
        // The two segments of the clip, built once.
        EXPECT_LE(proxyFiles().size(), std::max<std::size_t>(files, 2));
    }
    recorded = test::soundingFrames(audio->recorded());
    const double heard = static_cast<double>(recorded.size()) / 2 / 48000;
    ASSERT_GT(heard, 11.5);
    expectFourTones(recorded, {{0, mutedAt - 0.5, true}, {mutedAt + 0.25, heard, false}});
}

// Back to Start without a player only moves the position: an idle clip prepares nothing, and a player
// being prepared paused stays paused. With a player it plays from the start, a paused clip too.
TEST_F(PreviewPlaybackTest, BackToStartWithoutAPlayerOnlyMovesThePosition) {
    // Chunks of 4 s: 0-4 and 4-8; a build of the first waits for the gate.
    test::makeMonoStreamsClip(card / "A001.MXF", {500}, 8, smallPicture);
    const auto store = makeStore(gatedFfmpeg(0));
    const auto panel = showPanel(*store);
    const auto clip = select(*store, "A001.MXF");
    QPushButton* backToStart = panel->transport()->backToStartButton();
    const auto settle = [] {
        processEventsUntil([] { return false; }, 500ms);
    };

    store->seek(5);
    QTest::mouseClick(backToStart, Qt::LeftButton);
    settle();
    EXPECT_EQ(store->playbackCurrentTime(), 0.0);
    EXPECT_FALSE(store->player());
    EXPECT_FALSE(store->isPreparingPlayback());

    // Paused in the second segment, then moved to 0: the first segment is prepared paused.
    store->seek(5);
    store->togglePlayback();
    ASSERT_TRUE(playbackSettles(*store));
    store->togglePlayback();
    ASSERT_TRUE(processEventsUntil([&] { return !store->isPlaying(); }, 30s));
    store->seek(0);
    ASSERT_TRUE(store->isPreparingPlayback());
    ASSERT_FALSE(store->player());
    QTest::mouseClick(backToStart, Qt::LeftButton);
    settle();
    openGate();
    ASSERT_TRUE(processEventsUntil([&] { return store->player() && !store->isPreparingPlayback(); }, 60s));
    settle();
    ASSERT_TRUE(store->player());
    EXPECT_EQ(store->activePlaybackKey(), clip.id + "#ch1#t0");
    EXPECT_FALSE(store->isPlaying());
    EXPECT_FALSE(store->player()->isPlaying());
    EXPECT_EQ(store->playbackCurrentTime(), 0.0);

    store->seek(2);
    QTest::mouseClick(backToStart, Qt::LeftButton);
    ASSERT_TRUE(
        processEventsUntil([&] { return store->isPlaying() && store->playbackCurrentTime() > 0.05; }, 30s));
    EXPECT_LT(store->playbackCurrentTime(), 2);
}

// Back to Start while a segment is prepared for another time: the player arrives at 0, paused or playing
// as the preparation was to, whether the segment being built holds 0 or not.
TEST_F(PreviewPlaybackTest, BackToStartDuringAPreparationForAnotherTimeArrivesAtTheStart) {
    // Chunks of 4 s: 0-4 and 4-8.
    test::makeMonoStreamsClip(card / "A001.MXF", {500}, 8, smallPicture);
    playInRealTime();
    struct Case {
        const char* name;
        double playedAt;
        double preparedFor;
        bool playing;
    };
    const Case cases[] = {
        {"paused, the segment built holds 0", 5, 1, false},
        {"playing, the segment built holds 0", 5, 1, true},
        {"paused, a later segment is built", 1, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(gate());
        // Only the build of the prepared time waits for the gate.
        const auto store = makeStore(gatedFfmpeg(c.preparedFor < 4 ? 0 : 4));
        const auto panel = showPanel(*store);
        const auto clip = select(*store, "A001.MXF");
        store->seek(c.playedAt);
        store->togglePlayback();
        ASSERT_TRUE(playbackSettles(*store));
        if (!c.playing) {
            store->togglePlayback();
            ASSERT_TRUE(processEventsUntil([&] { return !store->isPlaying(); }, 30s));
        }
        store->seek(c.preparedFor);
        ASSERT_TRUE(store->isPreparingPlayback());
        ASSERT_TRUE(processEventsUntil(
            [&] { return store->playbackStatusText().starts_with("Building preview segment"); }, 30s));
        QTest::mouseClick(panel->transport()->backToStartButton(), Qt::LeftButton);
        EXPECT_EQ(store->playbackCurrentTime(), 0.0);
        openGate();
        ASSERT_TRUE(processEventsUntil(
            [&] {
                return store->player() && !store->isPreparingPlayback() && store->isPlaying() == c.playing;
            },
            60s));
        processEventsUntil([] { return false; }, 300ms);
        EXPECT_EQ(store->activePlaybackKey(), clip.id + "#ch1#t0");
        EXPECT_EQ(store->isPlaying(), c.playing);
        if (c.playing) {
            EXPECT_LT(store->playbackCurrentTime(), 2);
        } else {
            EXPECT_EQ(store->playbackCurrentTime(), 0.0);
            EXPECT_EQ(store->player()->currentTime(), 0.0);
        }
    }
}

// A preparation that fails says so where the playback status is shown, in the clip inspector.
TEST_F(PreviewPlaybackTest, AFailedProxyPreparationShowsItsFailureInTheInspector) {
    // A MOV cut before its index, and an empty MP4.
    test::makeStereoThenMonoClip(card / "B001.MOV", {{500, 0.4}, {1000, 0.4}}, 2);
    std::filesystem::resize_file(card / "B001.MOV", std::filesystem::file_size(card / "B001.MOV") / 2);
    std::ofstream(card / "C001.MP4").close();
    const auto store = makeStore(test::installedTools());
    ClipInspectorView inspector(*store);
    inspector.resize(400, 600);
    inspector.show();
    const auto shows = [&](const QString& text) {
        for (const QLabel* label : inspector.findChildren<QLabel*>()) {
            if (label->isVisible() && label->text() == text) {
                return true;
            }
        }
        return false;
    };
    for (const char* name : {"B001.MOV", "C001.MP4"}) {
        SCOPED_TRACE(name);
        select(*store, name);
        store->togglePlayback();
        ASSERT_TRUE(processEventsUntil(
            [&] {
                return !store->isPreparingPlayback() && store->playbackStatusText().starts_with("Playback");
            },
            60s));
        EXPECT_EQ(store->playbackStatusText(), "Playback unavailable. Could not prepare proxy.");
        EXPECT_FALSE(store->player());
        EXPECT_TRUE(shows(QStringLiteral("Playback unavailable. Could not prepare proxy.")));
    }
    // Another selection starts afresh.
    select(*store, "B001.MOV");
    EXPECT_FALSE(shows(QStringLiteral("Playback unavailable. Could not prepare proxy.")));
}

TEST_F(PreviewPlaybackTest, SegmentsPlayOneAfterAnotherToTheEndOfTheClip) {
    // Chunks of 4 s: 0-4 and 4-7, played in real time so that the second can be built meanwhile.
    playInRealTime();
    test::makeMonoStreamsClip(card / "A001.MXF", {500, 1000}, 7, smallPicture);
    std::vector<float> recorded;
    {
        const auto store = makeStore(test::installedTools());
        const auto clip = select(*store, "A001.MXF");
        record(*store);
        store->togglePlayback();
        ASSERT_TRUE(playsToTheEnd(*store, clip.id + "#ch11#t4"));
        EXPECT_NEAR(store->playbackCurrentTime(), 7, 0.1);
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Playing preview segment 00:00-00:04."),
                  statuses.end());
        // The segment after 4 s was either queued behind the first or prepared at its end.
        const bool queued = std::find(statuses.begin(), statuses.end(),
                                      "Playing preview segment 00:04-00:07.") != statuses.end();
        const bool prepared =
            std::find(statuses.begin(), statuses.end(), "Playing cached preview segment.") != statuses.end();
        EXPECT_TRUE(queued || prepared);
        EXPECT_EQ(proxyFiles().size(), 2u);
    }
    EXPECT_TRUE(proxyFiles().empty());
    recorded = test::soundingFrames(audio->recorded());
    EXPECT_NEAR(static_cast<double>(recorded.size()) / 2 / 48000, 7, 0.2);
}

TEST_F(PreviewPlaybackTest, BuildsAheadKeepTheirKeysSelectionAndOnlyTheFollowingSegmentIsQueued) {
    // Chunks of 4 s: 0-4, 4-8 and 8-11. The build of the chunk at 4 s waits for a gate.
    playInRealTime();
    test::makeMonoStreamsClip(card / "A001.MXF", {500, 1000}, 11, smallPicture);
    const auto store = makeStore(gatedFfmpeg(4));
    const auto clip = select(*store, "A001.MXF");
    const std::string allOn = clip.id + "#ch11";
    store->togglePlayback();
    ASSERT_TRUE(playbackSettles(*store));
    store->togglePlayback();
    ASSERT_TRUE(processEventsUntil([&] { return !store->isPlaying(); }, 30s));
    EXPECT_TRUE(store->isPrefetching(allOn + "#t4"));

    // A switch changed and a seek to another chunk while the chain still builds.
    store->togglePreviewChannel(0);
    store->seek(9);
    ASSERT_TRUE(processEventsUntil([&] { return store->activePlaybackKey() == allOn + "#t8"; }, 60s));
    EXPECT_EQ(store->playbackStatusText(), "Playing preview segment 00:08-00:11.");
    openGate();
    ASSERT_TRUE(processEventsUntil(
        [&] { return store->proxyFile(allOn + "#t4") && !store->isPrefetching(allOn + "#t4"); }, 60s));
    EXPECT_TRUE(store->proxyFile(allOn + "#t8"));

    // The file kept under a key carries every channel apart, whatever the switches.
    for (const char* chunk : {"#t4", "#t8"}) {
        const auto samples = test::decodeAudio(*store->proxyFile(allOn + chunk), 2, temporary);
        EXPECT_GT(test::toneAmplitude(samples, 2, 0, 500), 0.3) << chunk;
        EXPECT_GT(test::toneAmplitude(samples, 2, 1, 1000), 0.3) << chunk;
    }
    // Neither was queued behind the segment at 8 s: playback ends with the clip, not back at 4 s.
    statuses.clear();
    record(*store);
    store->togglePlayback();
    ASSERT_TRUE(playsToTheEnd(*store, 30s));
    EXPECT_EQ(store->player()->currentItem(), 0);
    EXPECT_NEAR(store->playbackCurrentTime(), 11, 0.1);
    EXPECT_EQ(store->activePlaybackKey(), allOn + "#t8");
    EXPECT_TRUE(statuses.empty() || statuses.back() == "Playing preview segment 00:08-00:11.");
}

// A switch changed while a segment plays reaches the next segment, even one already built and queued
// behind it before the switch.
TEST_F(PreviewPlaybackTest, ASwitchChangedDuringProxyPlaybackIsHeardInTheNextSegment) {
    // Chunks of 4 s: 0-4 and 4-8; playback starts near the end of the first.
    test::makeMonoStreamsClip(card / "A001.MXF", {500, 1000}, 8, smallPicture);
    // About twice real time: the segment built again is usually queued before the first one ends.
    audio.reset();
    audio.emplace(10);
    std::vector<float> recorded;
    {
        const auto store = makeStore(test::installedTools());
        const auto clip = select(*store, "A001.MXF");
        store->seek(2);
        store->togglePlayback();
        ASSERT_TRUE(playbackSettles(*store));
        store->togglePlayback();
        ASSERT_TRUE(processEventsUntil([&] { return !store->isPlaying(); }, 30s));
        // The next segment is built ahead with every channel on (and queued behind the one paused).
        ASSERT_TRUE(processEventsUntil(
            [&] {
                return store->proxyFile(clip.id + "#ch11#t4") && !store->isPrefetching(clip.id + "#ch11#t4");
            },
            60s));
        store->togglePreviewChannel(0);
        store->togglePlayback();
        ASSERT_TRUE(playsToTheEnd(*store, clip.id + "#ch11#t4"));
        EXPECT_NEAR(store->playbackCurrentTime(), 8, 0.1);
    }
    // The recording holds the last device's sound: the next segment's, after the first one's when it was
    // queued behind it.
    recorded = test::soundingFrames(audio->recorded());
    const double heard = static_cast<double>(recorded.size()) / 2 / 48000;
    ASSERT_GT(heard, 3.9);
    for (int channel = 0; channel < 2; ++channel) {
        EXPECT_LT(recordedTone(recorded, channel, heard - 3.5, 3, 500), 0.02) << channel;
        EXPECT_GT(recordedTone(recorded, channel, heard - 3.5, 3, 1000), 0.1) << channel;
    }
}

// After the last segment of a clip played through proxies, Play and Back to Start both play from 0:00.
TEST_F(PreviewPlaybackTest, PlayAndBackToStartAfterTheLastProxySegmentPlayFromTheStart) {
    // Chunks of 4 s: 0-4 and 4-8.
    test::makeMonoStreamsClip(card / "A001.MXF", {500}, 8, smallPicture);
    const auto store = makeStore(test::installedTools());
    const auto clip = select(*store, "A001.MXF");
    const std::vector<std::pair<const char*, std::function<void()>>> restarts{
        {"Play",
         [&] {
             store->togglePlayback();
         }},
        // As the transport's button does it.
        {"Back to Start",
         [&] {
             store->seek(0);
             store->startPlayback();
         }},
    };
    for (const auto& [name, restart] : restarts) {
        SCOPED_TRACE(name);
        store->seek(7);
        if (!store->isPlaying()) {
            store->togglePlayback();
        }
        ASSERT_TRUE(playsToTheEnd(*store, clip.id + "#ch1#t4"));
        restart();
        ASSERT_TRUE(processEventsUntil(
            [&] {
                return store->activePlaybackKey() == clip.id + "#ch1#t0" && store->isPlaying() &&
                       store->playbackCurrentTime() > 0.1;
            },
            60s));
        EXPECT_LT(store->playbackCurrentTime(), 4);
    }
}

TEST_F(PreviewPlaybackTest, SeekInsideTheSegmentMovesThePlayerAndOutsideItPreparesTheChunkThatHoldsIt) {
    // Chunks of 4 s: 0-4, 4-8 and 8-11.
    playInRealTime();
    const auto file = test::makeMonoStreamsClip(card / "A001.MXF", {500}, 11, smallPicture);
    const auto store = makeStore(test::installedTools());
    const auto clip = select(*store, "A001.MXF");
    store->togglePlayback();
    ASSERT_TRUE(playbackSettles(*store));
    ASSERT_TRUE(processEventsUntil([&] { return store->isPlaying(); }, 30s));

    // Outside the window while playing: the chunk at 8 s is prepared and plays on from 9 s.
    store->seek(9);
    EXPECT_TRUE(store->isPreparingPlayback());
    ASSERT_TRUE(processEventsUntil(
        [&] { return store->activePlaybackKey() == clip.id + "#ch1#t8" && store->isPlaying(); }, 60s));
    EXPECT_GE(store->playbackCurrentTime(), 9);
    EXPECT_EQ(store->activeProxyStartTime(), 8);
    EXPECT_EQ(store->activeProxyDuration(), 3);

    // Inside it, paused: the same player shows the picture at the asked time.
    store->togglePlayback();
    ASSERT_TRUE(processEventsUntil([&] { return !store->isPlaying(); }, 30s));
    const MediaPlayer* player = store->player();
    store->seek(9.4);
    EXPECT_EQ(store->player(), player);
    EXPECT_DOUBLE_EQ(store->playbackCurrentTime(), 9.4);
    QImage shown;
    double near = 0;
    double far = 0;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            shown = store->player()->currentPicture();
            if (shown.isNull() || std::abs(store->player()->currentTime() - 1.4) > 1e-6) {
                return false;
            }
            shown = shown.convertToFormat(QImage::Format_RGB888);
            near = test::meanDifference(shown, test::ffmpegPictureAt(file, 9.4, temporary, shown.size()));
            far = test::meanDifference(shown, test::ffmpegPictureAt(file, 10.9, temporary, shown.size()));
            return near < far;
        },
        20s))
        << near << " " << far;
}

TEST_F(PreviewPlaybackTest, AudioPlaysItsOwnFileAndPhotosAreNeverPrepared) {
    auto tone = test::toneInput(500, 0.4, 1);
    tone.push_back((card / "SOUND.WAV").string());
    test::ffmpeg(tone);
    test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:duration=1", "-frames:v", "1",
                  (card / "PHOTO.JPG").string()});
    const auto store = makeStore(test::installedTools());
    select(*store, "PHOTO.JPG");
    EXPECT_EQ(store->playbackStatusText(), "Photo selected.");
    store->togglePlayback();
    EXPECT_FALSE(store->isPreparingPlayback());
    EXPECT_FALSE(store->player());
    EXPECT_EQ(store->previewStartText(*store->selectedClip()), "Press Play to start proxy preview");

    const auto sound = select(*store, "SOUND.WAV");
    EXPECT_EQ(store->playbackStatusText(), "Media selected. Press Play to preview.");
    store->togglePlayback();
    ASSERT_TRUE(playbackSettles(*store));
    EXPECT_EQ(store->playbackStatusText(), "Playing audio preview.");
    EXPECT_EQ(store->activePlaybackKey(), sound.id + "#ch1");
    EXPECT_EQ(store->previewModeText(sound), "Playing audio preview.");
    ASSERT_TRUE(playsToTheEnd(*store));
    EXPECT_NEAR(store->playbackCurrentTime(), 1, 0.05);
    EXPECT_TRUE(proxyFiles().empty());
}

// More channels than the player converts: said at once, with the reason, and no player is left waiting.
TEST_F(PreviewPlaybackTest, SoundOfTooManyChannelsSaysPlaybackIsUnavailableAndWhy) {
    // A tenth of a second of 16-bit silence in 256 channels, written by hand.
    const std::uint16_t channels = 256;
    const std::uint32_t rate = 48000;
    const std::uint32_t dataBytes = rate / 10 * channels * 2;
    std::string wav = "RIFF____WAVEfmt ";
    const auto put = [&wav](auto value) {
        wav.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    put(std::uint32_t{16});
    put(std::uint16_t{1});
    put(channels);
    put(rate);
    put(std::uint32_t{rate * channels * 2});
    put(static_cast<std::uint16_t>(channels * 2));
    put(std::uint16_t{16});
    wav += "data";
    put(dataBytes);
    wav.append(dataBytes, '\0');
    const std::uint32_t riffBytes = static_cast<std::uint32_t>(wav.size() - 8);
    std::memcpy(wav.data() + 4, &riffBytes, 4);
    std::ofstream(card / "WIDE.WAV", std::ios::binary) << wav;

    const auto store = makeStore(test::installedTools());
    select(*store, "WIDE.WAV");
    store->togglePlayback();
    ASSERT_TRUE(playbackSettles(*store));
    EXPECT_EQ(store->playbackStatusText(),
              "Playback unavailable. Its sound has 256 channels; at most 64 can be played.");
    EXPECT_FALSE(store->player());
    EXPECT_FALSE(store->isPlaying());
}

// On a desktop whose sound system has no device (ALSA with an empty configuration: no default one), a
// native clip and a clip of two proxy segments still play: the position runs to the end, the meters read
// the clip's sound and a switch still silences its meter, and the status says that the sound has no
// output, not that playback is unavailable.
TEST_F(PreviewPlaybackTest, ClipsPlayWithoutASoundDeviceAndSaySo) {
    test::makeStereoThenMonoClip(card / "B001.MOV", {{500, 0.4}, {1000, 0.4}}, 6);
    test::makeMonoStreamsClip(card / "A001.MXF", {500, 1000}, 6, smallPicture);
    audio.reset();
    const auto emptyConfiguration = fakes / "asound.conf";
    std::ofstream(emptyConfiguration).flush();
    ::setenv("SDL_AUDIODRIVER", "alsa", 1);
    ::setenv("ALSA_CONFIG_PATH", emptyConfiguration.c_str(), 1);
    const auto restore = qScopeGuard([] {
        ::unsetenv("ALSA_CONFIG_PATH");
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
    });
    const auto store = makeStore(test::installedTools());
    record(*store);
    for (const char* name : {"B001.MOV", "A001.MXF"}) {
        SCOPED_TRACE(name);
        select(*store, name);
        store->togglePlayback();
        ASSERT_TRUE(processEventsUntil(
            [&] { return store->playbackStatusText() == playbackNoSoundOutputStatus; }, 60s))
            << store->playbackStatusText();
        EXPECT_EQ(store->previewModeText(*store->selectedClip()), playbackNoSoundOutputStatus);
        ASSERT_TRUE(processEventsUntil([&] { return store->playbackCurrentTime() > 0.5; }, 30s));
        EXPECT_TRUE(store->isPlaying());
        // On the system clock the picture can come a little behind the time on a loaded machine.
        EXPECT_TRUE(processEventsUntil([&] { return !store->player()->currentPicture().isNull(); }, 30s));
        const auto level = [&](int channel) {
            return store->audioMeterLevels()[static_cast<std::size_t>(channel)];
        };
        ASSERT_TRUE(processEventsUntil([&] { return level(0) > 0.1F && level(1) > 0.1F; }, 30s));
        store->togglePreviewChannel(0);
        EXPECT_TRUE(processEventsUntil([&] { return level(0) == 0.0F && level(1) > 0.1F; }, 30s));
        store->togglePreviewChannel(0);
        ASSERT_TRUE(processEventsUntil(
            [&] { return store->playbackCurrentTime() > 5.9 && !store->isPlaying(); }, 60s));
        EXPECT_NEAR(store->playbackCurrentTime(), 6, 0.1);
        EXPECT_EQ(store->playbackStatusText(), playbackNoSoundOutputStatus);
    }
    EXPECT_EQ(
        std::count_if(statuses.begin(), statuses.end(),
                      [](const std::string& status) { return status.starts_with("Playback unavailable"); }),
        0);
}

TEST_F(PreviewPlaybackTest, NextSegmentStillBuildingAtTheEndOfTheWindowIsAwaitedUnlessTheUserSeeksMeanwhile) {
    // Chunks of 4 s: 0-4 and 4-7; the one at 4 s is built ahead but waits for the gate.
    test::makeMonoStreamsClip(card / "A001.MXF", {500, 1000}, 7, smallPicture);
    for (const bool seekWhileWaiting : {false, true}) {
        SCOPED_TRACE(seekWhileWaiting ? "seek while waiting" : "waiting");
        std::filesystem::remove(gate());
        const auto store = makeStore(gatedFfmpeg(4));
        const auto clip = select(*store, "A001.MXF");
        const std::string next = clip.id + "#ch11#t4";
        store->togglePlayback();
        ASSERT_TRUE(processEventsUntil(
            [&] { return store->playbackStatusText() == "Finishing next preview segment..."; }, 60s));
        EXPECT_TRUE(store->isPrefetching(next));
        EXPECT_NEAR(store->playbackCurrentTime(), 4, 0.05);
        EXPECT_FALSE(store->isPlaying());
        if (seekWhileWaiting) {
            store->seek(1);
        }
        openGate();
        if (!seekWhileWaiting) {
            ASSERT_TRUE(playsToTheEnd(*store, next));
            EXPECT_NEAR(store->playbackCurrentTime(), 7, 0.1);
            EXPECT_EQ(proxyFiles().size(), 2u);
            continue;
        }
        // The segment arrives and several checks pass: the position the user chose stays.
        ASSERT_TRUE(processEventsUntil([&] { return !store->isPrefetching(next); }, 60s));
        processEventsUntil([] { return false; }, 600ms);
        EXPECT_EQ(store->activePlaybackKey(), clip.id + "#ch11#t0");
        EXPECT_NEAR(store->playbackCurrentTime(), 1, 0.05);
    }
}

} // namespace
} // namespace brimvale
