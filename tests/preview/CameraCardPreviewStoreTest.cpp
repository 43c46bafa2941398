/*
 * Drives the preview store through its public calls and signals, with real media fixtures or with
 * shell scripts in place of ffprobe and ffmpeg. A load runs in the background: it publishes
 * placeholders first, then enriched clips, and its results arrive through the Qt event loop, so
 * the tests have to process events before they look. Thumbnails are separate jobs, asked for clip
 * by clip and cached under the clip's path. Several tests start a second load, a shutdown or a
 * destruction while work is running, and check that nothing stale is shown and no child process
 * stays behind.
 */
#include "preview/CameraCardPreviewStore.h"

#include "PreviewTestSupport.h"

#include <gtest/gtest.h>
#include <numeric>
#include <set>
#include <string>

namespace brimvale {
namespace {

using namespace std::chrono_literals;
using test::ellipsis;
using test::TempDir;
using testsupport::processEventsUntil;

// The folders belong to the fixture and the stores to the test bodies, so a store and its jobs are
// gone before the folders they use. noTools stays empty: a locator pointed at it finds no ffprobe
// or ffmpeg, whatever is installed on the machine.
class PreviewStoreTest : public ::testing::Test {
protected:
    // Thumbnail jobs write into a folder of the test's own, so a check for leftovers sees nothing
    // from other programs or other tests.
    std::unique_ptr<CameraCardPreviewStore> makeStore(const ToolLocator& tools) {
        PreviewStoreOptions options = PreviewStoreOptions::standard();
        options.tools = tools;
        options.temporaryDirectory = temporary.path();
        return std::make_unique<CameraCardPreviewStore>(options);
    }
    std::unique_ptr<CameraCardPreviewStore> makeStoreWithoutTools() {
        return makeStore(test::toolsIn(noTools.path()));
    }

    // Every status line the store publishes, in order.
    void recordStatus(CameraCardPreviewStore& store) {
        // The text is read inside the slot, while it is still the one just announced. Since the
        // store is also the context object, the connection ends with the store.
        QObject::connect(&store, &CameraCardPreviewStore::statusTextChanged, &store,
                         [this, &store] { statuses.push_back(store.statusText()); });
    }

    TempDir root;
    TempDir card;
    TempDir temporary;
    TempDir noTools;
    std::vector<std::string> statuses;
};

// Fixes the state before the first load. The four meter channels start at level 0, with peaks at
// the -60 dB floor and each channel switched on.
TEST_F(PreviewStoreTest, NewStoreStartsEmptyAndLayoutModesReadOnlyTheirOwnNames) {
    const auto store = makeStoreWithoutTools();
    EXPECT_FALSE(store->sourceURL());
    EXPECT_TRUE(store->clips().empty());
    EXPECT_EQ(store->cameraLabel(), "Camera source");
    EXPECT_EQ(store->layoutMode(), CameraPreviewLayoutMode::grid);
    EXPECT_FALSE(store->isLoading());
    EXPECT_EQ(store->statusText(), "Select a source card to preview clips.");
    EXPECT_EQ(store->playbackStatusText(), "Select a clip to preview.");
    EXPECT_EQ(store->playbackRate(), 1.0);
    EXPECT_EQ(store->audioMeterLevels(), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(store->audioMeterPeakHoldDB(), (std::vector<float>{-60, -60, -60, -60}));
    EXPECT_EQ(store->previewChannelEnabled(), (std::vector<bool>{true, true, true, true}));

    EXPECT_EQ(cameraPreviewLayoutModeFromRaw("grid"), CameraPreviewLayoutMode::grid);
    EXPECT_EQ(cameraPreviewLayoutModeFromRaw("list"), CameraPreviewLayoutMode::list);
    // Names are matched exactly. Another case or an empty text gives no mode, and the caller has
    // to choose a default.
    for (const char* other : {"Grid", "LIST", "", "tiles"}) {
        EXPECT_FALSE(cameraPreviewLayoutModeFromRaw(other)) << other;
    }
    EXPECT_EQ(allCameraPreviewLayoutModes,
              (std::array{CameraPreviewLayoutMode::grid, CameraPreviewLayoutMode::list}));
}

TEST(PreviewStoreOptionsTest, ThePreviewLooksForItsToolsInTheFixedPlacesOnly) {
    // Default-constructed and standard options are checked separately, because a store can be
    // built from either and both must carry the same lookup rule.
    EXPECT_EQ(PreviewStoreOptions().tools.searchPaths().lookup, ToolLookup::fixedPlacesOnly);
    EXPECT_EQ(PreviewStoreOptions::standard().tools.searchPaths().lookup, ToolLookup::fixedPlacesOnly);
}

TEST_F(PreviewStoreTest, LoadWithoutSourceIsIdleAndEmptySourceSaysSo) {
    const auto store = makeStoreWithoutTools();
    store->setLayoutMode(CameraPreviewLayoutMode::list);
    store->setPlaybackRate(1.5);
    // No source means no scan: the store is idle as soon as the call returns, and no events need
    // processing. The playback line changes too, from asking for a clip to asking for a source
    // card.
    store->load(std::nullopt);
    EXPECT_FALSE(store->isLoading());
    EXPECT_EQ(store->cameraLabel(), "Camera source");
    EXPECT_EQ(store->statusText(), "Select a source card to preview clips.");
    EXPECT_EQ(store->playbackStatusText(), "Select a source card to preview clips.");

    root.makeFile("empty/NOTES.TXT", 3);
    store->load(root / "empty");
    // Loading is already true when load returns, before any event is processed. A test can
    // therefore wait for the end without first waiting for the start.
    EXPECT_TRUE(store->isLoading());
    EXPECT_EQ(store->statusText(), "Scanning card index...");
    ASSERT_TRUE(test::loadEnds(*store));
    EXPECT_TRUE(store->clips().empty());
    EXPECT_EQ(store->statusText(), "No media files found on selected source.");
    EXPECT_EQ(store->cameraLabel(), "Generic source");
    EXPECT_FALSE(store->selectedClipID());
    // The playback line still asks for a source card although one was chosen, since an empty list
    // leaves nothing to select.
    EXPECT_EQ(store->playbackStatusText(), "Select a source card to preview clips.");
    // The user's choices stay across loads and shutdowns.
    store->shutdown();
    EXPECT_EQ(store->layoutMode(), CameraPreviewLayoutMode::list);
    EXPECT_EQ(store->playbackRate(), 1.5);
}

// Kinds are known from the file names, so the label needs no tools and a few bytes per file will
// do. Photos alone make a photo camera, audio without video makes an audio recorder, and with a
// video in the list the label stays generic.
TEST_F(PreviewStoreTest, GenericSourceIsRelabelledByTheKindsItHolds) {
    struct Case {
        std::vector<const char*> files;
        const char* label;
    };
    for (const auto& c :
         {Case{{"A.WAV", "B.MP3"}, "Audio recorder source"}, Case{{"A.JPG", "B.CR3"}, "Photo camera source"},
          // Audio without video, whatever else is there.
          Case{{"A.JPG", "B.WAV"}, "Audio recorder source"}, Case{{"A.MOV", "B.WAV"}, "Generic source"}}) {
        TempDir source;
        for (const char* name : c.files) {
            source.makeFile(std::string("files/") + name, 8);
        }
        // Each case gets a new store and folder, so a label cannot be left over from the case
        // before.
        const auto store = makeStoreWithoutTools();
        store->load(source / "files");
        ASSERT_TRUE(test::loadEnds(*store));
        EXPECT_EQ(store->cameraLabel(), c.label) << c.files.front() << " " << c.files.back();
    }
}

// A sidecar's channel count of 300,000 digits once overflowed the scan thread's stack.
TEST_F(PreviewStoreTest, ASidecarChannelCountOfThousandsOfDigitsLoadsWithoutACount) {
    test::writeFile(card / "CLIP/C0001.MXF", std::string(4096, 'z'));
    // The sidecar also holds a duration and a lens, to show that an unusable count costs its own
    // field alone. The duration has no unit here and is read as seconds.
    test::writeFile(card / "CLIP/C0001.XML",
                    "<NonRealTimeMeta><RemoteContent duration=\"2\" audioChannels=\"" +
                        std::string(300000, '7') +
                        "\"/><LensModelName>Cooke S4</LensModelName></NonRealTimeMeta>");
    const auto store = makeStoreWithoutTools();
    store->load(card.path());
    ASSERT_TRUE(test::loadEnds(*store));
    ASSERT_EQ(store->clips().size(), 1u);
    const CameraCardClip& clip = store->clips().front();
    EXPECT_EQ(clip.audioChannels, std::nullopt);
    EXPECT_EQ(clip.duration, 2.0);
    EXPECT_EQ(clip.lensModel, "Cooke S4");
}

// Adds real media to the store fixture. Tests built on it are skipped when the fixtures cannot be
// made, while those on the base class run without the tools.
class CardStoreTest : public PreviewStoreTest {
protected:
    void SetUp() override {
        if (!test::hasProbeTools()) {
            GTEST_SKIP() << "ffmpeg, ffprobe, exiv2 or heif-enc is missing; the fixtures cannot be made";
        }
    }

    // Lays out a mixed card: videos, photos, a sound file, and an MXF clip with a sidecar. Eight
    // of its files are media. The XML belongs to its clip and the FIFO is not an ordinary file, so
    // neither may appear in the list or in the counts.
    void makeCard(const std::filesystem::path& card) {
        const auto dcim = card / "DCIM/100TEST";
        test::copyInto(test::catalogFixture("hd-timecode.mov"), dcim / "A001.MOV");
        test::copyInto(test::catalogFixture("aac.mov"), dcim / "A002.MOV");
        test::copyInto(test::catalogFixture("rotated.mp4"), dcim / "A003.MP4");
        test::copyInto(test::catalogFixture("exif.jpg"), dcim / "IMG_0001.JPG");
        test::copyInto(test::catalogFixture("photo.heic"), dcim / "IMG_0002.HEIC");
        test::copyInto(test::catalogFixture("tiny.cr3"), dcim / "IMG_0003.CR3");
        test::copyInto(test::catalogFixture("mpeg2.mxf"), card / "CLIPS001/C0001.MXF");
        test::writeFile(card / "CLIPS001/C0001.XML",
                        R"(<NonRealTimeMeta><Device manufacturer="Sony" modelName="PXW-FX9"/>)"
                        R"(<LensModelName>FE PZ 28-135mm F4 G OSS</LensModelName></NonRealTimeMeta>)");
        test::copyInto(test::catalogFixture("tone.wav"), card / "AUDIO/TAKE01.WAV");
        // A FIFO named like a clip would hold every probe that opened it.
        test::makeFifo(dcim / "CLIP0002.MOV");
    }
};

// One row for each enriched clip. A nullopt is a claim of its own: the clip must have no value
// there, not merely an unchecked one.
struct Expected {
    const char* relativePath;
    SourcePreviewMediaKind kind;
    const char* format;
    std::optional<std::string> resolution;
    std::optional<int> channels;
    std::optional<int> bitDepth;
    std::optional<std::string> startTimecode;
    std::optional<std::string> cameraModel;
};

// Follows one card through its whole life: placeholders, enriched records, thumbnails, and a
// second listing served from the cache. The later steps build on the earlier ones, so their order
// matters.
TEST_F(CardStoreTest, CardLoadsAsPlaceholdersThenAsEnrichedClipsWithThumbnails) {
    makeCard(card.path());
    const auto store = makeStore(test::installedTools());
    recordStatus(*store);
    std::vector<CameraCardClip> placeholders;
    // The first non-empty list is copied, since the store replaces its records as the probes
    // finish. Read after the load, the same list would show enriched clips.
    QObject::connect(store.get(), &CameraCardPreviewStore::clipsChanged, store.get(), [&] {
        if (placeholders.empty()) {
            placeholders = store->clips();
        }
    });
    store->load(card.path());
    ASSERT_TRUE(test::loadEnds(*store, 120s));

    // The list is ordered by relative path, whatever order the files were made in, so AUDIO comes
    // before CLIPS001 and DCIM. The checks by index further down rely on this order.
    const std::vector<std::string> order{"AUDIO/TAKE01.WAV",           "CLIPS001/C0001.MXF",
                                         "DCIM/100TEST/A001.MOV",      "DCIM/100TEST/A002.MOV",
                                         "DCIM/100TEST/A003.MP4",      "DCIM/100TEST/IMG_0001.JPG",
                                         "DCIM/100TEST/IMG_0002.HEIC", "DCIM/100TEST/IMG_0003.CR3"};
    EXPECT_EQ(test::relativePaths(placeholders), order);
    for (const auto& clip : placeholders) {
        // substr drops the dot of the extension. The names on this card are in capitals, so they
        // equal the format text as they stand.
        EXPECT_EQ(clip.formatText, clip.fileURL.extension().string().substr(1));
        EXPECT_FALSE(clip.duration || clip.resolutionText || clip.inspection);
    }

    // Eleven lines in all: the scan, the count, eight steps from 1/8 to 8/8, and the closing
    // count. Comparing the whole list also catches a line that is repeated or out of order.
    std::vector<std::string> expectedStatuses{
        "Scanning card index...", std::string("Found 8 media file(s). Inspecting metadata") + ellipsis};
    for (int i = 1; i <= 8; ++i) {
        expectedStatuses.push_back("Inspecting metadata " + std::to_string(i) + "/8" + ellipsis);
    }
    expectedStatuses.push_back("Found 8 media file(s).");
    EXPECT_EQ(statuses, expectedStatuses);

    using K = SourcePreviewMediaKind;
    // The rows follow the sorted list and are matched to the clips by index. The size check below
    // stops the test before the loop could run past the shorter list.
    const std::vector<Expected> expected{
        {"AUDIO/TAKE01.WAV", K::audio, "PCM_S24LE", std::nullopt, 2, 24, std::nullopt, std::nullopt},
        {"CLIPS001/C0001.MXF", K::video, "MPEG2VIDEO", "720x576", 1, 16, "10:00:00:00", "PXW-FX9"},
        // Read whole in process, it gets no JSON probe; the frame scan finds no timecode in its frames.
        {"DCIM/100TEST/A001.MOV", K::video, "AVC1", "320x180", 2, 24, std::nullopt, std::nullopt},
        {"DCIM/100TEST/A002.MOV", K::video, "AVC1", "320x180", 1, std::nullopt, std::nullopt, std::nullopt},
        {"DCIM/100TEST/A003.MP4", K::video, "AVC1", "180x320", std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
        {"DCIM/100TEST/IMG_0001.JPG", K::photo, "JPG", "160x120", std::nullopt, std::nullopt, std::nullopt,
         "SONY ILCE-7M4"},
        {"DCIM/100TEST/IMG_0002.HEIC", K::photo, "HEIC", "64x48", std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
        {"DCIM/100TEST/IMG_0003.CR3", K::photo, "CR3", "6000x4000", std::nullopt, std::nullopt, std::nullopt,
         "Canon EOS R5"},
    };
    ASSERT_EQ(store->clips().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& clip = store->clips()[i];
        const auto& e = expected[i];
        SCOPED_TRACE(e.relativePath);
        EXPECT_EQ(clip.relativePath, e.relativePath);
        EXPECT_EQ(clip.id, (card / e.relativePath).string());
        EXPECT_EQ(clip.mediaKind, e.kind);
        EXPECT_EQ(clip.formatText, e.format);
        EXPECT_EQ(clip.resolutionText, e.resolution);
        EXPECT_EQ(clip.audioChannels, e.channels);
        EXPECT_EQ(clip.bitDepth, e.bitDepth);
        EXPECT_EQ(clip.startTimecode, e.startTimecode);
        EXPECT_EQ(clip.cameraModel, e.cameraModel);
        EXPECT_GT(clip.fileSize, 0);
        // Photos have no running time, so duration and inspection are asked of sound and video
        // alone. The ASSERT guards the dereference of the duration after it.
        if (e.kind != K::photo) {
            ASSERT_TRUE(clip.duration);
            EXPECT_NEAR(*clip.duration, 1.0, 0.05);
            EXPECT_TRUE(clip.inspection);
        }
    }
    EXPECT_EQ(store->clips()[2].sampleRate, 48000);
    EXPECT_EQ(store->clips()[1].lensModel, "FE PZ 28-135mm F4 G OSS");
    EXPECT_EQ(store->clips()[7].lensModel, "RF24-70mm F2.8 L IS USM");
    EXPECT_EQ(store->cameraLabel(), "Generic source");
    // The first clip was selected without a call from the test, and the playback values are those
    // of TAKE01.WAV: one second and two channels.
    EXPECT_EQ(store->selectedClipID(), store->clips()[0].id);
    EXPECT_EQ(store->playbackStatusText(), "Media selected. Press Play to preview.");
    EXPECT_NEAR(store->playbackDuration(), 1.0, 0.05);
    EXPECT_EQ(store->detectedAudioChannels(), 2);
    // Five of the eight clips have a duration, four videos and one sound file. The three photos
    // get no entry.
    EXPECT_EQ(store->sourceDurationByClipID().size(), 5u);

    // Every clip comes on screen: video and photos get a picture, audio none, and neither does the CR3,
    // which holds metadata only.
    for (const auto& clip : std::vector<CameraCardClip>(store->clips())) {
        store->ensureThumbnail(clip);
    }
    // A job that ends without a picture also leaves the in-flight set, so this wait finishes for
    // the sound file and the CR3 too.
    ASSERT_TRUE(processEventsUntil([&] {
        return std::none_of(store->clips().begin(), store->clips().end(),
                            [&](const CameraCardClip& clip) { return store->isThumbnailInFlight(clip.id); });
    }));
    for (const auto& clip : store->clips()) {
        const bool pictureless =
            clip.mediaKind == SourcePreviewMediaKind::audio || clip.fileName == "IMG_0003.CR3";
        EXPECT_EQ(clip.thumbnail.isNull(), pictureless) << clip.relativePath;
    }
    EXPECT_TRUE(test::previewTemporaryNames(temporary.path()).empty());

    // Listed again, a clip's picture comes from the cache at once.
    store->load(card.path());
    ASSERT_TRUE(processEventsUntil([&] { return store->clips().size() == 8; }));
    const CameraCardClip first = store->clips()[2];
    store->ensureThumbnail(first);
    // A cached picture is set within the call itself: no job is started and no events are needed
    // before the clip shows it.
    EXPECT_FALSE(store->isThumbnailInFlight(first.id));
    EXPECT_FALSE(store->clips()[2].thumbnail.isNull());
    // A picture given to a placeholder stays on its enriched record.
    ASSERT_TRUE(processEventsUntil([&] { return store->clips()[2].duration.has_value(); }, 120s));
    EXPECT_FALSE(store->clips()[2].thumbnail.isNull());
}

// The first scan is caught in the middle and replaced. Nothing from it may be published
// afterwards, its children must end, and it must not go on to its remaining files.
TEST_F(CardStoreTest, OnlyTheLaterOfTwoLoadsPublishesAndItsFfprobeRunsAreStopped) {
    const auto first = card.makeFolder("first");
    const auto second = card.makeFolder("second");
    for (const char* name : {"A.MOV", "B.MOV", "C.MOV"}) {
        test::copyInto(test::catalogFixture("hd-timecode.mov"), first / name);
    }
    test::copyInto(test::catalogFixture("tone.wav"), second / "X.WAV");
    test::copyInto(test::catalogFixture("exif.jpg"), second / "Y.JPG");
    // ffprobe stalls on the first card's files, so that card's scan is still running at the second load.
    TempDir tools;
    // The script notes its process number and then uses exec, so the sleep keeps that number and
    // stopping the process stops the stall itself. Files outside the first folder are handed to
    // the real ffprobe.
    test::writeScript(tools / "ffprobe", "case \"$*\" in *'" + first.string() + "'*) echo $$ >> '" +
                                             (tools / "pids").string() + "'; exec sleep 60;; esac\n" +
                                             "exec /usr/bin/ffprobe \"$@\"\n");
    // One clip at a time, so that the first card has files its scan has not reached.
    PreviewStoreOptions options = PreviewStoreOptions::standard();
    options.tools = test::toolsIn(tools.path());
    options.temporaryDirectory = temporary.path();
    options.enrichmentWorkers = 1;
    const auto store = std::make_unique<CameraCardPreviewStore>(options);
    recordStatus(*store);
    std::vector<std::string> published;
    const auto record = [&] {
        for (const auto& clip : store->clips()) {
            published.push_back(clip.id);
        }
    };
    store->load(first);
    // The placeholders arrive although ffprobe stalls, as the listing does not depend on it. The
    // process number read next proves that a probe is running when the second load comes.
    ASSERT_TRUE(processEventsUntil([&] { return store->clips().size() == 3; }));
    const pid_t stalled = test::readPid(tools / "pids", 30s);
    ASSERT_GT(stalled, 0);

    store->load(second);
    // Lines and clips of the first card are legitimate up to here. Clearing and connecting after
    // the second load leaves only what is published from then on.
    statuses.clear();
    QObject::connect(store.get(), &CameraCardPreviewStore::clipsChanged, store.get(), record);
    QObject::connect(store.get(), &CameraCardPreviewStore::clipChanged, store.get(), record);
    ASSERT_TRUE(test::loadEnds(*store));
    EXPECT_TRUE(test::eventuallyGone(stalled));
    EXPECT_EQ(test::relativePaths(store->clips()), (std::vector<std::string>{"X.WAV", "Y.JPG"}));
    for (const auto& id : published) {
        // rfind with position 0 looks at the start of the text alone, so this asks whether the id
        // begins with the second folder's path.
        EXPECT_EQ(id.rfind(second.string(), 0), 0u) << id;
    }
    EXPECT_EQ(statuses.back(), "Found 2 media file(s).");
    EXPECT_EQ(store->cameraLabel(), "Audio recorder source");
    // The first scan stopped before its next file: only the first clip's probe and stream inspection,
    // which run at once, were started, and both were ended.
    const auto pids = test::readLines(tools / "pids");
    EXPECT_LE(pids.size(), 2u);
    for (const std::string& pid : pids) {
        EXPECT_TRUE(test::eventuallyGone(static_cast<pid_t>(std::stoi(pid))));
    }
}

// The picture is finished but not yet delivered when the store moves on. It must still reach the
// cache, because the path stays valid, but it must not appear on whatever is listed by then.
TEST_F(CardStoreTest, ThumbnailFinishedAfterAnotherLoadOrShutdownIsCachedUnderItsPath) {
    // Bytes no reader decodes: the picture comes from ffmpeg.
    test::writeFile(card / "first/A001.MOV", std::string(20000, 'z'));
    TempDir other;
    other.makeFile("B.WAV", 10);
    TempDir tools;
    // The loop over the arguments leaves the last one in the variable last, which is where the
    // picture is expected, and the script copies a ready image there. The ran file shows that
    // ffmpeg was started.
    test::writeScript(tools / "ffmpeg", "echo run > '" + (tools / "ran").string() +
                                            "'\nfor last; do :; done\ncp '" +
                                            test::catalogFixture("green.jpg").string() + "' \"$last\"\n");

    struct Case {
        const char* name;
        bool shutdown;
    };
    for (const auto& c : {Case{"another load", false}, Case{"shutdown", true}}) {
        SCOPED_TRACE(c.name);
        // Both cases share the script's folder, so a marker from the first would end the second
        // one's wait too early.
        std::filesystem::remove(tools / "ran");
        const auto store = makeStore(test::toolsIn(tools.path()));
        store->load(card / "first");
        ASSERT_TRUE(test::loadEnds(*store));
        ASSERT_EQ(store->clips().size(), 1u);
        const CameraCardClip clip = store->clips().front();
        store->ensureThumbnail(clip);
        ASSERT_TRUE(store->isThumbnailInFlight(clip.id));
        // The job has run ffmpeg and read and removed its picture; its delivery is not yet processed.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // This waits by sleeping instead of processing events. Processing them would deliver the
        // picture to the first card and undo the situation under test.
        while (!(std::filesystem::exists(tools / "ran") &&
                 test::previewTemporaryNames(temporary.path()).empty()) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        if (c.shutdown) {
            store->shutdown();
        } else {
            store->load(other.path());
        }
        ASSERT_TRUE(test::loadEnds(*store));
        // The delivery is handled only now, after the other load or the shutdown, and the picture
        // is found under the id of a clip that is no longer listed.
        EXPECT_TRUE(processEventsUntil([&] { return store->isThumbnailCached(clip.id); }, 20s));
        for (const auto& shown : store->clips()) {
            EXPECT_TRUE(shown.thumbnail.isNull());
        }
        // Listed again, the clip is served from the cache at once: ffmpeg does not run again.
        std::filesystem::remove(tools / "ran");
        // With the marker removed again, the missing file at the end proves that neither the load
        // nor the request started ffmpeg.
        store->load(card / "first");
        ASSERT_TRUE(processEventsUntil([&] { return store->clips().size() == 1; }));
        store->ensureThumbnail(store->clips().front());
        EXPECT_FALSE(store->isThumbnailInFlight(clip.id));
        EXPECT_FALSE(store->clips().front().thumbnail.isNull());
        ASSERT_TRUE(test::loadEnds(*store));
        EXPECT_FALSE(std::filesystem::exists(tools / "ran"));
        EXPECT_TRUE(test::previewTemporaryNames(temporary.path()).empty());
    }
}

// Clips are probed several at once, yet published in the order of the list.
TEST_F(CardStoreTest, SeveralClipsAreProbedAtOnceAndPublishedInListOrder) {
    // Six clips for four workers, so that some clips have to wait for a free worker while others
    // are being probed.
    constexpr int clipCount = 6;
    for (int i = 0; i < clipCount; ++i) {
        test::copyInto(test::catalogFixture("hd-timecode.mov"),
                       card / "DCIM" / ("C00" + std::to_string(i) + ".MOV"));
    }
    // Each ffprobe waits (for a few seconds at most) until another runs beside it, and notes that one did.
    TempDir tools;
    const std::string folder = tools.path().string();
    // Each run leaves a marker file and counts the markers, up to 60 times with 0.05 seconds
    // between, about 3 seconds. The limit lets a lone run go on, so a store without overlap fails
    // the check below instead of hanging. The exit status is kept in a variable because rm would
    // replace it.
    test::writeScript(tools / "ffprobe", "cd '" + folder + R"('
touch running.$$
i=0
while [ $i -lt 60 ]; do
  if [ $(ls | grep -c '^running') -ge 2 ]; then echo overlap >> overlaps; break; fi
  sleep 0.05; i=$((i+1))
done
/usr/bin/ffprobe "$@"; status=$?
rm -f running.$$
exit $status
)");
    PreviewStoreOptions options = PreviewStoreOptions::standard();
    options.tools = test::toolsIn(tools.path());
    options.temporaryDirectory = temporary.path();
    options.enrichmentWorkers = 4;
    CameraCardPreviewStore store(options);
    std::vector<int> published;
    // The signal gives the index of the changed clip, so the recorded numbers are the order of
    // publication itself.
    QObject::connect(&store, &CameraCardPreviewStore::clipChanged, &store,
                     [&](int index) { published.push_back(index); });
    store.load(card.path());
    ASSERT_TRUE(test::loadEnds(store));
    std::vector<int> inOrder(clipCount);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    // Equality with 0 to 5 rules out a clip that is published early, twice or not at all, even if
    // a later probe was done first.
    EXPECT_EQ(published, inOrder);
    EXPECT_TRUE(std::filesystem::exists(tools / "overlaps"));
    for (const auto& clip : store.clips()) {
        EXPECT_EQ(clip.resolutionText, std::optional<std::string>("320x180")) << clip.fileName;
        EXPECT_TRUE(clip.inspection) << clip.fileName;
    }
}

// Two requests in a row must join into one job, and a failed job must end cleanly. The script
// exits with 1 and writes no picture.
TEST_F(PreviewStoreTest, AudioClipGetsNoThumbnailAndAClipAskedTwiceStartsOneJob) {
    root.makeFile("card/T1.WAV", 10);
    TempDir tools;
    // Slow enough that the second request meets the first job still running.
    test::writeScript(tools / "ffmpeg", "echo run >> '" + (tools / "runs").string() + "'\nsleep 1\nexit 1\n");
    test::writeFile(root / "card/A001.MOV", std::string(20000, 'z'));
    const auto store = makeStore(test::toolsIn(tools.path()));
    store->load(root / "card");
    ASSERT_TRUE(test::loadEnds(*store));
    ASSERT_EQ(store->clips().size(), 2u);
    for (const auto& clip : std::vector<CameraCardClip>(store->clips())) {
        store->ensureThumbnail(clip);
        store->ensureThumbnail(clip);
        // The sound file counts as in flight too, although it will get no picture: its job ends
        // through the event loop, which has not run since the request.
        EXPECT_TRUE(store->isThumbnailInFlight(clip.id));
    }
    ASSERT_TRUE(processEventsUntil([&] {
        return !store->isThumbnailInFlight(store->clips()[0].id) &&
               !store->isThumbnailInFlight(store->clips()[1].id);
    }));
    for (const auto& clip : store->clips()) {
        EXPECT_TRUE(clip.thumbnail.isNull());
    }
    // One line in the log for four requests: the sound file did not reach ffmpeg, and the second
    // request for the video joined the job already running.
    EXPECT_EQ(test::readLines(tools / "runs").size(), 1u);
    EXPECT_TRUE(test::previewTemporaryNames(temporary.path()).empty());
}

// The running job is known by the clip's path and not by the load that started it, so a new
// listing of the same card meets the job it already has.
TEST_F(PreviewStoreTest, AClipListedAgainWhileItsThumbnailIsMadeStartsNoSecondJob) {
    TempDir tools;
    // Held until the clip has been listed again and asked for once more.
    test::writeScript(tools / "ffmpeg", "echo run >> '" + (tools / "runs").string() + "'\nwhile [ ! -e '" +
                                            (tools / "go").string() +
                                            "' ]; do sleep 0.05; done\nfor last; do :; done\ncp '" +
                                            test::catalogFixture("green.jpg").string() + "' \"$last\"\n");
    test::writeFile(root / "card/A001.MOV", std::string(20000, 'z'));
    const auto store = makeStore(test::toolsIn(tools.path()));
    store->load(root / "card");
    ASSERT_TRUE(test::loadEnds(*store));
    ASSERT_EQ(store->clips().size(), 1u);
    store->ensureThumbnail(store->clips().front());
    // The log line shows that the job has really started ffmpeg. Without this wait the second load
    // could come while the job was still queued.
    ASSERT_TRUE(processEventsUntil([&] { return std::filesystem::exists(tools / "runs"); }, 20s));

    store->load(root / "card");
    ASSERT_TRUE(test::loadEnds(*store));
    ASSERT_EQ(store->clips().size(), 1u);
    store->ensureThumbnail(store->clips().front());
    EXPECT_TRUE(store->isThumbnailInFlight(store->clips().front().id));
    test::writeFile(tools / "go", "");
    ASSERT_TRUE(
        processEventsUntil([&] { return !store->isThumbnailInFlight(store->clips().front().id); }, 20s));
    // The job was started under the first listing, yet its picture appears on the clip of the
    // second, and the log below still counts one run.
    EXPECT_FALSE(store->clips().front().thumbnail.isNull());
    EXPECT_EQ(test::readLines(tools / "runs").size(), 1u);
}

// A probe that would take a minute must not hold up the store. Both ways out are tried: a shutdown
// followed by destruction, and destruction alone in the middle of a scan.
TEST_F(PreviewStoreTest, ShutdownAndDestructionStopAStalledFfprobeAndLeaveNoChild) {
    test::writeFile(root / "card/A001.MOV", std::string(20000, 'z'));
    TempDir tools;
    test::writeScript(tools / "ffprobe", "echo $$ >> '" + (tools / "pids").string() + "'\nexec sleep 60\n");

    struct Case {
        const char* name;
        bool shutdownFirst;
    };
    for (const auto& c : {Case{"shutdown", true}, Case{"destruction", false}}) {
        SCOPED_TRACE(c.name);
        // A file left from the case before would end the wait at once and give the number of a
        // process already gone.
        std::filesystem::remove(tools / "pids");
        auto store = makeStore(test::toolsIn(tools.path()));
        store->load(root / "card");
        ASSERT_TRUE(processEventsUntil([&] { return std::filesystem::exists(tools / "pids"); }, 20s));
        const pid_t stalled = test::readPid(tools / "pids");
        ASSERT_GT(stalled, 0);
        const auto started = std::chrono::steady_clock::now();
        if (c.shutdownFirst) {
            store->shutdown();
            std::cout << "[ figures  ] shutdown returned after "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count()
                      << " ms\n";
            // Shutdown returns the store to its starting state before it returns, with no events
            // processed in between.
            EXPECT_FALSE(store->isLoading());
            EXPECT_TRUE(store->clips().empty());
            EXPECT_FALSE(store->sourceURL());
            EXPECT_EQ(store->statusText(), "Select a source card to preview clips.");
            EXPECT_EQ(store->playbackStatusText(), "Select a clip to preview.");
            EXPECT_TRUE(test::eventuallyGone(stalled));
            // Results posted before the shutdown may still be waiting in the event queue. Handling
            // them now must not put clips back into the list.
            testsupport::drainPostedEvents();
            EXPECT_TRUE(store->clips().empty());
        }
        store.reset();
        std::cout << "[ figures  ] " << c.name << " and destruction took "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                           started)
                         .count()
                  << " ms\n";
        // Reaped, not merely ended: no entry of the child is left.
        EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(stalled)));
        // Runs whatever was posted while the store was being destroyed, so that a late delivery to
        // it would show within this case.
        testsupport::drainPostedEvents();
    }
}

// Both loads run at the same time and each list must hold its own file alone. Shutting down the
// first store then has to leave the second one's clips in place.
TEST_F(PreviewStoreTest, TwoStoresShareNothing) {
    root.makeFile("one/A.WAV", 10);
    root.makeFile("two/B.JPG", 10);
    const auto first = makeStoreWithoutTools();
    const auto second = makeStoreWithoutTools();
    first->load(root / "one");
    second->load(root / "two");
    ASSERT_TRUE(test::loadEnds(*first));
    ASSERT_TRUE(test::loadEnds(*second));
    EXPECT_EQ(test::relativePaths(first->clips()), std::vector<std::string>{"A.WAV"});
    EXPECT_EQ(test::relativePaths(second->clips()), std::vector<std::string>{"B.JPG"});
    first->shutdown();
    EXPECT_EQ(second->clips().size(), 1u);
}

} // namespace
} // namespace brimvale
