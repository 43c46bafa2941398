/*
 * Checks how a chosen source folder becomes a preview: a camera label, the first media file with
 * its kind, and, in the model, a thumbnail and status text. The search tests build small cards in
 * a scratch folder and call the search and label functions directly with a hand-written mount
 * table, so no volume has to be mounted for them. The model tests select sources by dropping
 * folders. Most of them queue the preview work in a manual executor, so the test decides when a
 * request runs and when its posted result reaches the model.
 */
#include "model/SourcePreview.h"

#include "ModelTestSupport.h"
#include "model/AppModel.h"
#include "support/AddToBatch.h"
#include "support/DropFolder.h"

#include <QImage>
#include <cstdlib>
#include <gtest/gtest.h>

namespace brimvale {
namespace {

using testing::drainPostedEvents;
using testing::ManualExecutor;
using testing::ModelFixture;
using testing::TempDir;
using testsupport::processEventsUntil;

// A small card: files (all empty), folder links, and the volume it is mounted as.
struct CardLayout {
    // Printed through SCOPED_TRACE, so a failing expectation in the shared loop names its row.
    const char* what;
    // The mount point, relative to the scratch folder; the source is this folder or one below it.
    const char* volume;
    // Relative to the volume and empty for its root; makeCard does not create this folder, so a
    // row can name one that is missing.
    const char* source;
    // Relative to the volume; a leading ".." places a file beside the card, outside what the
    // search may reach.
    std::vector<const char*> files;
    // (link, target) pairs, relative to the volume.
    std::vector<std::pair<const char*, const char*>> links;
    // Passed to findFirstMediaClip. Folders count as entries too: reaching a/b/c/clip.mov takes
    // four, so a limit of 3 finds nothing and a limit of 4 finds the clip.
    std::size_t entryLimit;
    const char* label;
    // Relative to the source; nullptr when no media file is found.
    const char* firstMedia;
    // Compared just for rows with a firstMedia; the others leave it empty.
    std::optional<SourcePreviewMediaKind> kind;
};

// Builds the card in the order volume, files, links, and returns the path to search. The returned
// path is not checked for existence, which is what the row with the source "gone" relies on.
std::filesystem::path makeCard(const TempDir& disk, const CardLayout& card) {
    const auto volume = disk.makeFolder(card.volume);
    for (const char* file : card.files) {
        disk.makeFile(std::filesystem::path(card.volume) / file);
    }
    for (const auto& [link, target] : card.links) {
        // Creating a link does not create the folders above it, and no file of the row may have
        // done so: "other/up" needs "other" first.
        std::filesystem::create_directories((volume / link).parent_path());
        // The target is stored as written and resolved from the folder that holds the link.
        // "DCIM/100CAM/loop" with ".." therefore leads back to DCIM, and "other/up" with "../.."
        // leads to the folder above the volume.
        std::filesystem::create_directory_symlink(target, volume / link);
    }
    // Appending an empty path would add a trailing separator, so a source at the card's root is
    // returned as the volume itself.
    return std::string(card.source).empty() ? volume : volume / card.source;
}

// Runs the clip search and the label detection together, since the label depends on both the path
// and the clip found. A maker's marker in the path wins: take.wav on MY_MIXPRE gives the Sound
// Devices label, while A001.WAV on REC, which has no marker, gives "Audio recorder source".
// Without a marker, photos give "Photo camera source", and video or no media gives "Generic
// source".
TEST(SourcePreviewSearch, LabelsAndFirstMediaOverCardLayouts) {
    using K = SourcePreviewMediaKind;
    // Several rows pin down the search order. PRIVATE/M4ROOT/CLIP beats DCIM although DCIM sorts
    // first, so the table of preferred folders decides before the alphabet does. Within a folder,
    // img_0001.jpg is expected ahead of IMG_0002.JPG, which plain byte order would reverse because
    // capitals sort before small letters.
    const CardLayout cards[] = {
        {"Canon card at its root: no marker above the clip folder",
         "EOS",
         "",
         {"CONTENTS/CLIPS001/A001C001.MXF"},
         {},
         firstMediaEntryLimit,
         "Generic source",
         "CONTENTS/CLIPS001/A001C001.MXF",
         K::video},
        {"source chosen inside the Canon clip folder",
         "EOS",
         "CONTENTS/CLIPS001",
         {"CONTENTS/CLIPS001/A.MXF"},
         {},
         firstMediaEntryLimit,
         "Canon (detected)",
         "A.MXF",
         K::video},
        {"volume named like a Sony camera",
         "Sony_A7",
         "",
         {"DCIM/100MSDCF/DSC0001.ARW"},
         {},
         firstMediaEntryLimit,
         "Sony (detected)",
         "DCIM/100MSDCF/DSC0001.ARW",
         K::photo},
        {"Tascam row tested before Sound Devices",
         "SOUND_DEVICES",
         "",
         {"take.wav"},
         {},
         firstMediaEntryLimit,
         "Tascam audio recorder (detected)",
         "take.wav",
         K::audio},
        {"Sound Devices",
         "MY_MIXPRE",
         "",
         {"take.wav"},
         {},
         firstMediaEntryLimit,
         "Sound Devices audio recorder (detected)",
         "take.wav",
         K::audio},
        {"Zoom by folder",
         "DATA",
         "F8 takes",
         {"F8 takes/x.txt"},
         {},
         firstMediaEntryLimit,
         "Zoom audio recorder (detected)",
         nullptr,
         std::nullopt},
        // The folders a volume is mounted in are not the card's: a user called "zoom" owns every mount.
        {"user named like a maker",
         "media/zoom/CARD",
         "",
         {"clip.mov"},
         {},
         firstMediaEntryLimit,
         "Generic source",
         "clip.mov",
         K::video},
        {"audio without markers",
         "REC",
         "",
         {"A001.WAV"},
         {},
         firstMediaEntryLimit,
         "Audio recorder source",
         "A001.WAV",
         K::audio},
        {"photo without markers",
         "CARD",
         "",
         {"DCIM/100CAM/IMG_0002.JPG", "DCIM/100CAM/img_0001.jpg"},
         {},
         firstMediaEntryLimit,
         "Photo camera source",
         "DCIM/100CAM/img_0001.jpg",
         K::photo},
        {"empty preferred folder does not stop the search",
         "CARD",
         "",
         {"CLIPS001/readme.txt", "DCIM/100CAM/P1.JPG"},
         {},
         firstMediaEntryLimit,
         "Photo camera source",
         "DCIM/100CAM/P1.JPG",
         K::photo},
        {"subfolder sorting first is searched first",
         "CARD",
         "",
         {"XFVC/A/clip.mp4", "XFVC/B.mp4"},
         {},
         firstMediaEntryLimit,
         "Generic source",
         "XFVC/A/clip.mp4",
         K::video},
        {"preferred folders in table order",
         "CARD",
         "",
         {"DCIM/P1.JPG", "PRIVATE/M4ROOT/CLIP/C0001.MP4"},
         {},
         firstMediaEntryLimit,
         "Generic source",
         "PRIVATE/M4ROOT/CLIP/C0001.MP4",
         K::video},
        {"whole tree when no preferred folder holds media",
         "CARD",
         "",
         {"Footage/Day1/shot.MOV"},
         {},
         firstMediaEntryLimit,
         "Generic source",
         "Footage/Day1/shot.MOV",
         K::video},
        {"hidden files are skipped",
         "CARD",
         "",
         {".hidden.mov", "DCIM/._P1.JPG", "DCIM/.trash/x.jpg"},
         {},
         firstMediaEntryLimit,
         "Generic source",
         nullptr,
         std::nullopt},
        {"no media at all",
         "CARD",
         "",
         {"notes.txt", "data/x.bin"},
         {},
         firstMediaEntryLimit,
         "Generic source",
         nullptr,
         std::nullopt},
        {"source that does not exist",
         "CARD",
         "gone",
         {},
         {},
         firstMediaEntryLimit,
         "Generic source",
         nullptr,
         std::nullopt},
        {"entry cap reached before the media file",
         "CARD",
         "",
         {"a/b/c/clip.mov"},
         {},
         3,
         "Generic source",
         nullptr,
         std::nullopt},
        {"media file is the last entry within the cap",
         "CARD",
         "",
         {"a/b/c/clip.mov"},
         {},
         4,
         "Generic source",
         "a/b/c/clip.mov",
         K::video},
        // A link back to a parent would make either search endless; links to folders are not entered.
        {"folder link loop in a preferred folder and in the tree",
         "CARD",
         "",
         {"DCIM/100CAM/notes.txt"},
         {{"DCIM/100CAM/loop", ".."}, {"other/up", "../.."}},
         firstMediaEntryLimit,
         "Generic source",
         nullptr,
         std::nullopt},
        {"media behind a folder link is not found",
         "CARD",
         "",
         {"notes.txt", "../OUTSIDE/clip.mov"},
         {{"DCIM", "../OUTSIDE"}, {"elsewhere", "../OUTSIDE"}},
         firstMediaEntryLimit,
         "Generic source",
         nullptr,
         std::nullopt},
    };
    for (const CardLayout& card : cards) {
        SCOPED_TRACE(card.what);
        // A fresh scratch folder for each row, as many rows reuse the volume name CARD and would
        // otherwise see each other's files.
        TempDir disk;
        const std::filesystem::path source = makeCard(disk, card);
        // The card is a plain folder; the second entry makes it look like a mounted volume. That
        // entry tells the label detection where the card begins, so "zoom" in media/zoom/CARD is
        // not taken for a maker's marker.
        const std::vector<platform::MountEntry> mounts{
            {"/", "ext4", "/dev/root", "rw", 8, 1, 1, ""},
            {disk / card.volume, "vfat", "/dev/sdz1", "rw", 8, 2, 2, ""}};
        const auto found = findFirstMediaClip(source, card.entryLimit);
        if (card.firstMedia == nullptr) {
            // The streamed text is evaluated when the expectation fails, which is exactly when
            // found holds a clip to print.
            EXPECT_FALSE(found.has_value()) << found->url;
        } else {
            EXPECT_TRUE(found.has_value());
            // The expectation above does not end the test, so an empty result has to be kept from
            // being dereferenced. The label check and the remaining rows still run.
            if (found) {
                EXPECT_EQ(found->url, source / card.firstMedia);
                EXPECT_EQ(found->kind, card.kind);
            }
        }
        // The label is worked out from the clip actually found, so a wrong search result can make
        // this expectation fail as well.
        EXPECT_EQ(detectCameraLabel(source, found, mounts), card.label);
    }
}

// The path used for markers starts with the last part of the mount point. With the volume at
// media/sony/CARD, the source media/sony/CARD/DCIM becomes "/CARD/DCIM", and everything above CARD
// is cut off.
TEST(SourcePreviewSearch, PathFromVolumeRootStartsAtTheVolumesName) {
    TempDir disk;
    const auto source = disk.makeFolder("media/sony/CARD/DCIM");
    const std::vector<platform::MountEntry> mounts{
        {"/", "ext4", "/dev/root", "rw", 8, 1, 1, ""},
        {disk / "media/sony/CARD", "vfat", "/dev/sdz1", "rw", 8, 2, 2, ""}};
    EXPECT_EQ(pathFromVolumeRoot(source, mounts), "/CARD/DCIM");
    EXPECT_EQ(pathFromVolumeRoot(disk / "media/sony/CARD", mounts), "/CARD");
    // On the root filesystem (or without a table) the whole path is the volume's.
    EXPECT_EQ(pathFromVolumeRoot(disk / "media/sony", mounts),
              std::filesystem::canonical(disk / "media/sony").native());
    // The folder media/sony lies above the card's mount, so just the "/" entry covers it. Its
    // whole path counts, including "sony".
    EXPECT_EQ(cameraLabelFromMarkers(pathFromVolumeRoot(disk / "media/sony", mounts)), "Sony (detected)");
    // The same word is above the mount point of this source, so it is gone before the markers are
    // looked for.
    EXPECT_EQ(cameraLabelFromMarkers(pathFromVolumeRoot(source, mounts)), std::nullopt);
}

// The text after the last dot decides, without regard to case. A name without a dot, a name that
// is nothing but a leading dot and letters, and a name ending in a dot have no extension;
// "clip.mov.bak" is judged by "bak".
TEST(SourcePreviewSearch, MediaKindsComeFromTheExtensionInAnyCase) {
    using K = SourcePreviewMediaKind;
    const std::pair<const char*, std::optional<K>> names[] = {
        {"A001.MXF", K::video},
        {"clip.m2ts", K::video},
        {"x.CRM", K::video},
        {"take.Wav", K::audio},
        {"song.caf", K::audio},
        {"p.cr3", K::photo},
        {"p.3FR", K::photo},
        {"p.x3f", K::photo},
        {"notes.txt", std::nullopt},
        {"MOV", std::nullopt},
        {".mov", std::nullopt},
        {"clip.", std::nullopt},
        {"clip.mov.bak", std::nullopt},
    };
    for (const auto& [name, kind] : names) {
        EXPECT_EQ(mediaKindOfName(name), kind) << name;
    }
}

// --- The model's preview --------------------------------------------------------------------------

class SourcePreviewModelTest : public ::testing::Test, protected ModelFixture {
protected:
    // With holdPreviews the requests wait in previews until a test runs them; otherwise the
    // executor choice of the fixture's environment stands. The tests keep the returned model in a
    // local variable, so it is destroyed before previews and disk, which belong to the fixture.
    std::unique_ptr<AppModel> makeModel(bool holdPreviews) {
        auto env = environment();
        if (holdPreviews) {
            env.sourcePreviewExecutor = previews.executor();
        }
        return std::make_unique<AppModel>(std::move(env));
    }

    // Runs requests until none is pending, including any that are queued by a run, and then
    // delivers the posted results. Without the final drain the model would still show its state
    // from before the runs.
    void runPreviews() {
        while (previews.pending() > 0) {
            previews.runNext();
        }
        drainPostedEvents();
    }

    ManualExecutor previews;
    TempDir disk;
};

// Folder A holds a clip and B does not, so a result of A that slipped through would show up as a
// clip name.
TEST_F(SourcePreviewModelTest, OnlyTheLatestSelectionPublishes) {
    const auto a = disk.makeFolder("A");
    disk.makeFile("A/A001.WAV");
    const auto b = disk.makeFolder("B");
    disk.makeFile("B/notes.txt");
    auto model = makeModel(true);

    testsupport::dropFolder(*model, DropRole::source, a);
    testsupport::dropFolder(*model, DropRole::source, b);
    EXPECT_TRUE(model->isLoadingSourcePreview());
    EXPECT_EQ(model->sourcePreviewStatusText(), "Loading source preview...");
    // The second selection leaves the first request in the queue. The outdated result therefore
    // has to be recognised when it arrives, not when the request is made.
    ASSERT_EQ(previews.pending(), 2u);

    previews.runNext();
    drainPostedEvents();
    EXPECT_FALSE(model->sourcePreviewClipName().has_value()) << "A's result must be dropped";
    EXPECT_FALSE(model->sourcePreviewCameraLabel().has_value());
    EXPECT_TRUE(model->isLoadingSourcePreview()) << "B's request owns the loading flag";

    previews.runNext();
    drainPostedEvents();
    EXPECT_FALSE(model->isLoadingSourcePreview());
    EXPECT_EQ(model->sourcePreviewCameraLabel(), "Generic source");
    EXPECT_FALSE(model->sourcePreviewClipName().has_value());
    EXPECT_EQ(model->sourcePreviewStatusText(), "No media file found in source");
    // Finding no media is a finished preview with a label to show, not an unavailable one.
    EXPECT_TRUE(model->sourcePreviewHasContent());
    EXPECT_FALSE(model->sourcePreviewIsUnavailable());
}

TEST_F(SourcePreviewModelTest, ClearingTheSelectionEmptiesAtOnceAndDropsTheResultInFlight) {
    const auto a = disk.makeFolder("A");
    disk.makeFile("A/A001.WAV");
    auto model = makeModel(true);
    testsupport::dropFolder(*model, DropRole::source, a);
    runPreviews();
    ASSERT_EQ(model->sourcePreviewClipName(), "A001.WAV");

    // Selecting the same folder again still starts a new request, and the clip name published
    // before it disappears at once.
    model->setSelectedSourceURL(a);
    EXPECT_FALSE(model->sourcePreviewClipName().has_value()) << "a new request starts empty";
    // The request just made is still pending. Running it below must not bring the content back or
    // raise the loading flag again.
    model->setSelectedSourceURL(std::nullopt);
    EXPECT_FALSE(model->isLoadingSourcePreview());
    EXPECT_FALSE(model->sourcePreviewHasContent());
    runPreviews();
    EXPECT_FALSE(model->sourcePreviewHasContent());
    EXPECT_FALSE(model->isLoadingSourcePreview());
}

TEST_F(SourcePreviewModelTest, AudioSourceShowsItsClipWithoutAThumbnail) {
    const auto source = disk.makeFolder("REC");
    disk.makeFile("REC/A001.WAV", 10);
    auto model = makeModel(true);
    testsupport::dropFolder(*model, DropRole::source, source);
    runPreviews();
    EXPECT_EQ(model->sourcePreviewCameraLabel(), "Audio recorder source");
    EXPECT_EQ(model->sourcePreviewClipName(), "A001.WAV");
    EXPECT_EQ(model->sourcePreviewMediaKind(), SourcePreviewMediaKind::audio);
    // Audio has no picture by design, so a missing thumbnail does not make the preview
    // unavailable, unlike in the photo test that follows.
    EXPECT_FALSE(model->sourcePreviewThumbnail().has_value());
    EXPECT_EQ(model->sourcePreviewStatusText(), "Audio preview ready");
    EXPECT_FALSE(model->sourcePreviewIsUnavailable());
    EXPECT_EQ(model->sourcePreviewPlaceholderIcon(), "waveform");
}

TEST_F(SourcePreviewModelTest, PhotoWithoutAPictureIsUnavailable) {
    const auto source = disk.makeFolder("CARD");
    // Not a decodable picture, and the same name is its own (broken) sidecar.
    disk.makeFile("CARD/DCIM/IMG_1.JPG", 20);
    auto model = makeModel(true);
    testsupport::dropFolder(*model, DropRole::source, source);
    runPreviews();
    EXPECT_EQ(model->sourcePreviewCameraLabel(), "Photo camera source");
    EXPECT_FALSE(model->sourcePreviewThumbnail().has_value());
    // The status text follows the kind of media found, while the unavailable flag follows the
    // missing picture. Both hold here at the same time.
    EXPECT_EQ(model->sourcePreviewStatusText(), "Photo preview ready");
    EXPECT_TRUE(model->sourcePreviewIsUnavailable());
    EXPECT_EQ(model->sourcePreviewPlaceholderIcon(), "photo.stack");
}

TEST_F(SourcePreviewModelTest, VideoSourcePublishesLabelClipAndThumbnailFromTheModelsOwnQueue) {
    if (::access("/usr/bin/ffmpeg", X_OK) != 0) {
        GTEST_SKIP() << "ffmpeg is needed to make the clip";
    }
    const auto source = disk.makeFolder("Sony_FX3");
    // ffmpeg does not create folders for its output, so the clip's folder must exist before it
    // runs.
    disk.makeFolder("Sony_FX3/PRIVATE/M4ROOT/CLIP");
    const auto clip = source / "PRIVATE/M4ROOT/CLIP/C0001.MP4";
    // Two seconds of plain blue at 160x120. Every frame looks the same, so the checks below do not
    // depend on which frame the thumbnail is taken from.
    ASSERT_TRUE(testing::programSucceeds({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                          "-f", "lavfi", "-i", "color=c=blue:s=160x120:r=25:d=2", "-c:v",
                                          "mpeg4", "-pix_fmt", "yuv420p", clip.native()}));
    // The preview runs on the model's serial queue, not on the preflight's held executor.
    auto model = makeModel(false);
    testsupport::dropFolder(*model, DropRole::source, source);
    // The work runs outside the test's control here, so the event loop is kept going until the
    // result is delivered or thirty seconds have passed.
    ASSERT_TRUE(
        processEventsUntil([&] { return !model->isLoadingSourcePreview(); }, std::chrono::seconds(30)));
    EXPECT_EQ(model->sourcePreviewCameraLabel(), "Sony (detected)");
    EXPECT_EQ(model->sourcePreviewClipName(), "C0001.MP4");
    EXPECT_EQ(model->sourcePreviewMediaKind(), SourcePreviewMediaKind::video);
    ASSERT_TRUE(model->sourcePreviewThumbnail().has_value());
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(*model->sourcePreviewThumbnail()));
    EXPECT_EQ(picture.size(), QSize(160, 120));
    const QColor centre = picture.pixelColor(80, 60);
    // Lossy video and the conversion to YUV and back shift pure blue a little, so the colour is
    // checked against wide limits instead of an exact value.
    EXPECT_GT(centre.blue(), 170);
    EXPECT_LT(centre.red(), 90);
    EXPECT_EQ(model->sourcePreviewStatusText(), "Preview ready");
    EXPECT_FALSE(model->sourcePreviewIsUnavailable());
}

TEST_F(SourcePreviewModelTest, AddedJobsGetTheirOwnPreviewInTheBackground) {
    const auto card = disk.makeFolder("CARD");
    disk.makeFile("CARD/notes.txt", 3);
    const auto recorder = disk.makeFolder("REC");
    disk.makeFile("REC/A001.WAV", 3);
    const auto primary = disk.makeFolder("Primary");
    auto model = makeModel(true);
    testsupport::dropFolder(*model, DropRole::destination, primary);

    for (const auto& source : {card, recorder}) {
        // Added while the selection's own preview is still loading: the job starts without values.
        testsupport::dropFolder(*model, DropRole::source, source);
        testsupport::addToBatch(*model);
    }
    // Fatal, because the indexing further down needs both jobs.
    ASSERT_EQ(model->jobs().size(), 2u);
    for (const BatchJob* job : model->jobs()) {
        EXPECT_FALSE(job->sourceCameraLabel().has_value());
    }
    // Each pass of the loop queues one request for the selection and one for the job added from
    // it.
    EXPECT_EQ(previews.pending(), 4u) << "two selections and two jobs";
    runPreviews();

    // The selection has moved on to REC by now, yet the first job still receives the label of its
    // own source. A job's result is not dropped when the selection changes.
    const BatchJob& noMedia = *model->jobs()[0];
    EXPECT_EQ(noMedia.sourceCameraLabel(), "Generic source");
    EXPECT_FALSE(noMedia.sourceClipName().has_value());
    EXPECT_FALSE(noMedia.sourceThumbnail().has_value());
    const BatchJob& audio = *model->jobs()[1];
    EXPECT_EQ(audio.sourceCameraLabel(), "Audio recorder source");
    EXPECT_EQ(audio.sourceClipName(), "A001.WAV");
    EXPECT_FALSE(audio.sourceThumbnail().has_value());
}

} // namespace
} // namespace brimvale
