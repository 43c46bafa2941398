#include "PreviewTestSupport.h"
#include "playback/PlaybackTestSupport.h"
#include "playback/WaveformMath.h"
#include "preview/CameraCardPreviewStore.h"
#include "support/NonFinite.h"

#include <gtest/gtest.h>
#include <limits>

namespace brimvale {

// Reaches the store's envelope, waveform and meter flows and the playback fields they read, which the
// transport sets in the application.
struct PreviewStoreAudioAccess {
    CameraCardPreviewStore& store;

    void prepareSourceWaveform(const CameraCardClip& clip, bool lazy) {
        store.prepareSourceWaveform(clip, lazy);
    }
    void prepareAudioEnvelope(const std::string& key, const std::filesystem::path& file,
                              bool updateWaveform) {
        store.prepareAudioEnvelope(key, file, updateWaveform);
    }
    void prepareSourceSegmentEnvelope(const std::string& key, const CameraCardClip& clip,
                                      const PreviewSegmentInfo& segment) {
        store.prepareSourceSegmentEnvelope(key, clip, segment);
    }
    void updateMeters() { store.updateMeters(); }
    void resetMeters() { store.resetMeters(); }

    // Puts the clip in the catalog (once) and selects it; nullopt selects nothing.
    void select(const std::optional<CameraCardClip>& clip) {
        if (clip && store.indexOfClip(clip->id) < 0) {
            store.clips_.push_back(*clip);
        }
        store.selectedClipID_ = clip ? std::optional<std::string>(clip->id) : std::nullopt;
    }
    void setPlayback(std::optional<std::string> key, double currentTime, double duration, double proxyStart,
                     double proxyDuration) {
        store.activePlaybackKey_ = std::move(key);
        store.playbackCurrentTime_ = currentTime;
        store.playbackDuration_ = duration;
        store.activeProxyStartTime_ = proxyStart;
        store.activeProxyDuration_ = proxyDuration;
    }
    void setChannels(std::vector<bool> enabled) { store.previewChannelEnabled_ = std::move(enabled); }
    void setWaveform(std::vector<float> samples) { store.waveformSamples_ = std::move(samples); }
    std::map<std::string, AudioMeterEnvelope>& playbackEnvelopes() { return store.envelopeByPlaybackKey_; }
    std::map<std::string, AudioMeterEnvelope>& clipEnvelopes() { return store.sourceWaveformByClipID_; }
    std::set<std::string>& inFlight() { return store.inFlightSourceWaveforms_; }
    std::map<std::string, PreviewSegmentInfo>& segments() { return store.previewSegmentByPlaybackKey_; }
};

namespace {

using test::TempDir;
using testsupport::processEventsUntil;

std::unique_ptr<CameraCardPreviewStore> makeStore(const std::filesystem::path& temporary) {
    PreviewStoreOptions options = PreviewStoreOptions::standard();
    options.tools = test::installedTools();
    options.temporaryDirectory = temporary;
    return std::make_unique<CameraCardPreviewStore>(options);
}

CameraCardClip clipOf(const std::filesystem::path& file, SourcePreviewMediaKind kind) {
    CameraCardClip clip;
    clip.id = file.string();
    clip.fileURL = file;
    clip.mediaKind = kind;
    clip.fileName = file.filename().string();
    return clip;
}

// A stereo WAV: a loud left channel and a quiet right one.
std::filesystem::path makeStereoWav(const std::filesystem::path& file, double seconds) {
    test::ffmpeg({"-f", "lavfi", "-i",
                  "aevalsrc=0.4*sin(2*PI*440*t)|0.1*sin(2*PI*440*t):s=48000:d=" + std::to_string(seconds),
                  "-c:a", "pcm_s16le", file.string()});
    return file;
}

std::vector<float> ramp(std::size_t count) {
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = static_cast<float>(i + 1) / 1000;
    }
    return values;
}

struct MeterCase {
    const char* name;
    std::optional<AudioMeterEnvelope> playbackEnvelope;
    std::optional<AudioMeterEnvelope> clipEnvelope;
    double currentTime;
    double duration;
    double proxyStart;
    double proxyDuration;
    std::vector<bool> switches;
    std::vector<float> levels;
};

void PrintTo(const MeterCase& c, std::ostream* out) {
    *out << c.name;
}

class PreviewStoreMeterTest : public testing::TestWithParam<MeterCase> {
protected:
    TempDir temporary_;
};

// The meters read the envelope of what plays at the playback position, else the selected clip's
// whole-clip envelope; the held peaks start from the levels.
TEST_P(PreviewStoreMeterTest, MetersReadTheEnvelopeOfWhatPlays) {
    const auto& c = GetParam();
    const auto store = makeStore(temporary_.path());
    PreviewStoreAudioAccess access{*store};
    const auto clip = clipOf(temporary_ / "A001.MOV", SourcePreviewMediaKind::video);
    access.select(clip);
    if (c.playbackEnvelope) {
        access.playbackEnvelopes()["key"] = *c.playbackEnvelope;
    }
    if (c.clipEnvelope) {
        access.clipEnvelopes()[clip.id] = *c.clipEnvelope;
    }
    access.setChannels(c.switches);
    access.setPlayback("key", c.currentTime, c.duration, c.proxyStart, c.proxyDuration);
    access.updateMeters();
    const auto& levels = store->audioMeterLevels();
    ASSERT_EQ(levels.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(levels[k], c.levels[k]) << k;
        EXPECT_FLOAT_EQ(store->audioMeterPeakHoldDB()[k], meterDecibels(c.levels[k])) << k;
    }
}

const auto silent = AudioMeterEnvelope{60, {{0.0005F, 0.0004F}, {0.0F}}};
using testsupport::inf;
using testsupport::nan;

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewStoreMeterTest,
    testing::Values(
        // 479 × 0.25 = 119.75: window 120.
        MeterCase{"NativeFile",
                  AudioMeterEnvelope{120, {ramp(480), ramp(480), ramp(480)}},
                  std::nullopt,
                  30,
                  120,
                  0,
                  120,
                  {true, true, true, true},
                  {0.121F, 0.121F, 0.121F, 0}},
        MeterCase{"SwitchedOffChannel",
                  AudioMeterEnvelope{120, {ramp(480), ramp(480)}},
                  std::nullopt,
                  30,
                  120,
                  0,
                  120,
                  {true, false, true, true},
                  {0.121F, 0, 0, 0}},
        // 15 s into a 30 s segment that starts at 60 s: the middle window of 101.
        MeterCase{"ProxySegment",
                  AudioMeterEnvelope{30, {ramp(101)}},
                  std::nullopt,
                  75,
                  120,
                  60,
                  30,
                  {true, true, true, true},
                  {0.051F, 0, 0, 0}},
        MeterCase{"SilentPlaybackFallsBackToTheClip",
                  silent,
                  AudioMeterEnvelope{60, {{0.3F, 0.6F}}},
                  60,
                  60,
                  0,
                  60,
                  {true, true, true, true},
                  {0.6F, 0, 0, 0}},
        MeterCase{"NoPlaybackEnvelopeFallsBackToTheClip",
                  std::nullopt,
                  AudioMeterEnvelope{0, {ramp(11), {0.2F}}},
                  3,
                  6,
                  0,
                  6,
                  {true, true, true, true},
                  {0.006F, 0.2F, 0, 0}},
        MeterCase{"NothingToReadResets",
                  silent,
                  std::nullopt,
                  30,
                  60,
                  0,
                  60,
                  {true, true, true, true},
                  {0, 0, 0, 0}},
        // A position that is not a number stands at the start, an infinite one at the end.
        MeterCase{"TimeNotANumber",
                  AudioMeterEnvelope{120, {ramp(480)}},
                  std::nullopt,
                  nan,
                  120,
                  0,
                  120,
                  {true, true, true, true},
                  {0.001F, 0, 0, 0}},
        MeterCase{"TimeInfinite",
                  AudioMeterEnvelope{120, {ramp(480)}},
                  std::nullopt,
                  inf,
                  120,
                  0,
                  120,
                  {true, true, true, true},
                  {0.48F, 0, 0, 0}},
        MeterCase{"FallbackTimeNotANumber",
                  std::nullopt,
                  AudioMeterEnvelope{0, {ramp(11)}},
                  nan,
                  nan,
                  0,
                  0,
                  {true, true, true, true},
                  {0.001F, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

class PreviewStoreAudioTest : public testing::Test {
protected:
    void SetUp() override {
        if (!test::hasMediaTools()) {
            GTEST_SKIP() << "ffmpeg is not installed; the clips cannot be made";
        }
        store_ = makeStore(temporary_.path());
    }

    TempDir scratch_;
    TempDir temporary_;
    std::unique_ptr<CameraCardPreviewStore> store_;
};

// Meters that showed a level are reset, not left standing, when nothing can be read.
TEST_F(PreviewStoreAudioTest, MetersResetWhenNothingIsLeftToRead) {
    PreviewStoreAudioAccess access{*store_};
    access.playbackEnvelopes()["key"] = AudioMeterEnvelope{10, {{0.5F}}};
    access.setPlayback("key", 1, 10, 0, 10);
    access.updateMeters();
    ASSERT_FLOAT_EQ(store_->audioMeterLevels()[0], 0.5F);
    access.setPlayback(std::nullopt, 1, 10, 0, 10);
    access.updateMeters();
    EXPECT_EQ(store_->audioMeterLevels(), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(store_->audioMeterPeakHoldDB(), (std::vector<float>{-60, -60, -60, -60}));
}

// An analysis stalled in its probe: a load, and the store's destruction, stop the child and reap it; the
// stopped analysis delivers nothing.
TEST(PreviewStoreAudioStopTest, LoadAndDestructionStopAStalledAnalysisAndLeaveNoChild) {
    TempDir tools;
    TempDir scratch;
    TempDir temporary;
    test::writeScript(tools / "ffprobe", "echo $$ >> '" + (tools / "pids").string() + "'\nexec sleep 60\n");
    test::writeScript(tools / "ffmpeg", "exit 1\n");
    test::writeFile(scratch / "C001.MXF", std::string(2000, 'z'));
    const auto clip = clipOf(scratch / "C001.MXF", SourcePreviewMediaKind::video);
    for (const bool loadFirst : {true, false}) {
        SCOPED_TRACE(loadFirst ? "load" : "destruction");
        std::filesystem::remove(tools / "pids");
        PreviewStoreOptions options = PreviewStoreOptions::standard();
        options.tools = test::toolsIn(tools.path());
        options.temporaryDirectory = temporary.path();
        auto store = std::make_unique<CameraCardPreviewStore>(options);
        PreviewStoreAudioAccess access{*store};
        access.select(clip);
        access.prepareSourceWaveform(clip, false);
        ASSERT_TRUE(processEventsUntil([&] { return std::filesystem::exists(tools / "pids"); },
                                       std::chrono::seconds(20)));
        const pid_t stalled = test::readPid(tools / "pids");
        ASSERT_GT(stalled, 0);
        if (loadFirst) {
            store->load(std::nullopt);
            EXPECT_TRUE(test::eventuallyGone(stalled));
            testsupport::drainPostedEvents();
            EXPECT_TRUE(access.clipEnvelopes().empty());
            EXPECT_TRUE(access.inFlight().empty());
            EXPECT_TRUE(store->waveformSamples().empty());
        }
        store.reset();
        EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(stalled)));
        testsupport::drainPostedEvents();
    }
}

// A whole-clip analysis runs once while in flight; a clip not selected keeps its envelope in the cache and
// shows it at once when selected; a new load empties the caches and drops what an older one finishes.
TEST_F(PreviewStoreAudioTest, WholeClipWaveformIsAnalysedOnceCachedAndShownOnSelection) {
    PreviewStoreAudioAccess access{*store_};
    const auto first = clipOf(makeStereoWav(scratch_ / "T1.WAV", 2.0), SourcePreviewMediaKind::audio);
    const auto second = clipOf(makeStereoWav(scratch_ / "T2.WAV", 1.0), SourcePreviewMediaKind::audio);
    access.select(second);
    int waveformChanges = 0;
    QObject::connect(store_.get(), &CameraCardPreviewStore::waveformSamplesChanged, store_.get(),
                     [&] { ++waveformChanges; });
    access.prepareSourceWaveform(first, false);
    access.prepareSourceWaveform(first, false);
    EXPECT_EQ(access.inFlight(), (std::set<std::string>{first.id}));
    ASSERT_TRUE(processEventsUntil([&] { return access.inFlight().empty(); }));
    ASSERT_TRUE(access.clipEnvelopes().contains(first.id));
    EXPECT_EQ(access.clipEnvelopes().at(first.id).channels.size(), 2u);
    EXPECT_EQ(waveformChanges, 0);
    EXPECT_TRUE(store_->waveformSamples().empty());

    access.select(first);
    access.prepareSourceWaveform(first, true);
    EXPECT_TRUE(access.inFlight().empty());
    ASSERT_EQ(store_->waveformSamples().size(), waveformBarCount);
    EXPECT_EQ(
        store_->waveformSamples(),
        mergeTimelineWaveform({}, mergeWaveform(access.clipEnvelopes().at(first.id)), waveformBarCount));
    EXPECT_EQ(store_->detectedAudioChannels(), 2);

    // Started, then overtaken by a load: its result is not kept. The queue is serial, so the later
    // analysis delivers after it.
    access.select(second);
    access.prepareSourceWaveform(second, false);
    store_->load(std::nullopt);
    EXPECT_TRUE(access.clipEnvelopes().empty());
    EXPECT_TRUE(access.inFlight().empty());
    access.select(first);
    access.prepareSourceWaveform(first, false);
    ASSERT_TRUE(processEventsUntil([&] { return access.clipEnvelopes().contains(first.id); }));
    EXPECT_FALSE(access.clipEnvelopes().contains(second.id));
}

// A video played through proxies is read by ffmpeg; its waveform grows from the left as parts arrive.
TEST_F(PreviewStoreAudioTest, ProxyVideoWaveformGrowsAsTheAnalysisRuns) {
    PreviewStoreAudioAccess access{*store_};
    const auto clip = clipOf(test::makeMonoStreamsClip(scratch_ / "C001.MXF", {440, 880}, 12.0),
                             SourcePreviewMediaKind::video);
    access.select(clip);
    access.setPlayback(std::nullopt, 0, 12, 0, 0);
    // The last bar with a value, at every change: the parts (4.8 s each of 12 s) reach no further than
    // their own span.
    std::vector<std::size_t> reach;
    QObject::connect(store_.get(), &CameraCardPreviewStore::waveformSamplesChanged, store_.get(), [&] {
        const auto& bars = store_->waveformSamples();
        const auto last = std::find_if(bars.rbegin(), bars.rend(), [](float v) { return v > 0; });
        reach.push_back(static_cast<std::size_t>(bars.rend() - last));
    });
    access.prepareSourceWaveform(clip, false);
    ASSERT_TRUE(processEventsUntil([&] { return access.inFlight().empty(); }));
    ASSERT_TRUE(access.clipEnvelopes().contains(clip.id));
    EXPECT_EQ(store_->detectedAudioChannels(), 2);
    ASSERT_GE(reach.size(), 3u);
    EXPECT_LT(reach.front(), 150u);
    EXPECT_EQ(reach.back(), waveformBarCount);
    EXPECT_TRUE(std::is_sorted(reach.begin(), reach.end()));
}

// The envelope of a file played natively: kept under its playback key, the meters and channel count
// follow; a key no longer playing drops its result; a cached key is served at once; a file without
// sound clears an audio file's waveform.
TEST_F(PreviewStoreAudioTest, PlaybackEnvelopeIsKeptForTheKeyThatPlays) {
    PreviewStoreAudioAccess access{*store_};
    const auto wav = makeStereoWav(scratch_ / "T1.WAV", 2.0);
    access.select(clipOf(wav, SourcePreviewMediaKind::audio));
    access.setPlayback("native", 1.0, 2.0, 0, 2.0);
    access.prepareAudioEnvelope("stale", wav, true);
    access.prepareAudioEnvelope("native", wav, true);
    ASSERT_TRUE(processEventsUntil([&] { return access.playbackEnvelopes().contains("native"); }));
    EXPECT_FALSE(access.playbackEnvelopes().contains("stale"));
    EXPECT_EQ(store_->detectedAudioChannels(), 2);
    EXPECT_EQ(store_->waveformSamples().size(), waveformBarCount);
    EXPECT_NEAR(store_->audioMeterLevels()[0], 0.4, 0.01);
    EXPECT_NEAR(store_->audioMeterLevels()[1], 0.1, 0.01);

    access.setWaveform({});
    std::filesystem::remove(wav);
    access.prepareAudioEnvelope("native", wav, true);
    EXPECT_EQ(store_->waveformSamples().size(), waveformBarCount);

    const auto pictureOnly = scratch_ / "picture.mp4";
    std::vector<std::string> arguments = test::pictureInput(1.0);
    arguments.insert(arguments.end(), {"-c:v", "mpeg4", pictureOnly.string()});
    test::ffmpeg(arguments);
    access.setPlayback("mute", 0, 1.0, 0, 1.0);
    access.prepareAudioEnvelope("mute", pictureOnly, true);
    ASSERT_TRUE(processEventsUntil([&] { return store_->waveformSamples().empty(); }));
    EXPECT_EQ(store_->detectedAudioChannels(), 0);
    EXPECT_FALSE(access.playbackEnvelopes().contains("mute"));
}

// A segment's envelope comes from the source over the segment's span and replaces the bars of that span
// only; it is kept while its segment is known even after playback moved on, and dropped otherwise.
TEST_F(PreviewStoreAudioTest, SegmentEnvelopeFillsItsSpanOfTheWaveform) {
    PreviewStoreAudioAccess access{*store_};
    // Long enough that the segment's windows (25 a second) outnumber its bars (15 a second).
    const auto clip = clipOf(makeStereoWav(scratch_ / "C001.wav", 24.0), SourcePreviewMediaKind::video);
    access.select(clip);
    access.setPlayback("next", 0, 24, 12, 6);
    const PreviewSegmentInfo known{"known", scratch_ / "proxy.mov", 6, 6};
    const PreviewSegmentInfo unknown{"unknown", scratch_ / "proxy2.mov", 18, 6};
    access.segments()["known"] = known;
    access.prepareSourceSegmentEnvelope("unknown", clip, unknown);
    access.prepareSourceSegmentEnvelope("known", clip, known);
    ASSERT_TRUE(processEventsUntil([&] { return access.playbackEnvelopes().contains("known"); }));
    EXPECT_FALSE(access.playbackEnvelopes().contains("unknown"));
    const auto& bars = store_->waveformSamples();
    ASSERT_EQ(bars.size(), waveformBarCount);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        EXPECT_EQ(bars[i] > 0, i >= 90 && i < 180) << i;
    }
    EXPECT_EQ(store_->detectedAudioChannels(), 2);
    // Six seconds at 2000 values a second in windows of 80: 150 windows.
    EXPECT_NEAR(static_cast<double>(access.playbackEnvelopes().at("known").channels.front().size()), 150, 2);
}

} // namespace
} // namespace brimvale
