/*
 * Checks how a clip record is built in two stages. The placeholder takes its names, kind and
 * format from the path and its size from the file system; enrichment then adds what the probes and
 * an XML sidecar of the same name tell. The path tests need no real card, while the enrichment
 * tests write files into a temporary one and are skipped where the tools for making fixtures are
 * missing. FIFOs stand in for files that must not be opened, because opening one for reading
 * blocks until a writer comes.
 */
#include "preview/CameraCardClip.h"

#include "PreviewTestSupport.h"

#include <gtest/gtest.h>

namespace brimvale {
namespace {

using test::TempDir;

// The source is matched by whole folder names and removed once. /Volumes/CARDS shares its first
// letters with /Volumes/CARD but is another folder, so that path comes back whole.
TEST(CameraCardClipTest, RelativePathLosesTheSourceFolderOnlyAtItsFront) {
    struct Case {
        const char* file;
        const char* source;
        const char* relative;
    };
    // The first two cases differ in the slash at the end of the source, which must not change the
    // result or leave a slash at its front.
    for (const auto& c : {
             Case{"/Volumes/CARD/DCIM/100CANON/IMG_0001.CR3", "/Volumes/CARD", "DCIM/100CANON/IMG_0001.CR3"},
             Case{"/Volumes/CARD/DCIM/100CANON/IMG_0001.CR3", "/Volumes/CARD/", "DCIM/100CANON/IMG_0001.CR3"},
             // The source's name met again deeper down stays part of the path.
             Case{"/A/B/A/C.MOV", "/A", "B/A/C.MOV"},
             Case{"/media/u/CARD/media/u/CARD/x.mov", "/media/u/CARD", "media/u/CARD/x.mov"},
             Case{"/clip.mov", "/", "clip.mov"},
             Case{"/Volumes/CARDS/clip.mov", "/Volumes/CARD", "/Volumes/CARDS/clip.mov"},
         }) {
        EXPECT_EQ(relativePathBelow(c.file, c.source), c.relative) << c.file << " in " << c.source;
    }
}

TEST(CameraCardClipTest, PlaceholderTakesNamesKindAndFormatFromThePath) {
    struct Case {
        const char* file;
        SourcePreviewMediaKind kind;
        const char* format;
    };
    // The extension is read without regard to case and shown in capitals: T1.Wav is audio with the
    // format WAV. A name without an extension falls back to video with an empty format.
    for (const auto& c : {
             Case{"/Volumes/CARD/DCIM/100CANON/IMG_0001.CR3", SourcePreviewMediaKind::photo, "CR3"},
             Case{"/Volumes/CARD/DCIM/IMG_0002.heic", SourcePreviewMediaKind::photo, "HEIC"},
             Case{"/Volumes/CARD/SOUND/T1.Wav", SourcePreviewMediaKind::audio, "WAV"},
             Case{"/Volumes/CARD/CLIP/C0001.MXF", SourcePreviewMediaKind::video, "MXF"},
             Case{"/Volumes/CARD/CLIP/C0001", SourcePreviewMediaKind::video, ""},
         }) {
        const CameraCardClip clip = makePlaceholderClip(c.file, "/Volumes/CARD");
        EXPECT_EQ(clip.id, c.file);
        EXPECT_EQ(clip.fileURL, c.file);
        EXPECT_EQ(clip.mediaKind, c.kind) << c.file;
        EXPECT_EQ(clip.fileName, std::filesystem::path(c.file).filename());
        EXPECT_EQ(clip.formatText, c.format);
        // The file does not exist.
        EXPECT_EQ(clip.fileSize, 0);
        // One check for everything that only enrichment or a thumbnail job can fill. isNull is
        // negated so that a picture, like a set optional, would make the expression true.
        EXPECT_FALSE(clip.duration || clip.inspection || clip.cameraModel || !clip.thumbnail.isNull());
    }
    const CameraCardClip clip =
        makePlaceholderClip("/Volumes/CARD/DCIM/100CANON/IMG_0001.CR3", "/Volumes/CARD");
    EXPECT_EQ(clip.relativePath, "DCIM/100CANON/IMG_0001.CR3");
}

TEST(CameraCardClipTest, PlaceholderSizeComesFromTheFileWithoutOpeningIt) {
    TempDir card;
    // The size of an ordinary file is known before any probe runs. For the FIFO it is 0, and a
    // call that opened it would hang the test here.
    EXPECT_EQ(makePlaceholderClip(card.makeFile("A.MOV", 1234), card.path()).fileSize, 1234);
    test::makeFifo(card / "B.MOV");
    EXPECT_EQ(makePlaceholderClip(card / "B.MOV", card.path()).fileSize, 0);
}

// The sidecar against the probes: which value each field shows.
class EnrichClipTest : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp also keeps the test body from running, so the tests below can rely on
    // the tools and the fixtures being there.
    void SetUp() override {
        if (!test::hasProbeTools()) {
            GTEST_SKIP() << "ffmpeg, ffprobe, exiv2 or heif-enc is missing; the fixtures cannot be made";
        }
        options.probe.tools = test::installedTools();
    }

    CameraCardClip enrich(const std::filesystem::path& file) {
        return enrichClip(file, card.path(), options);
    }

    // Made anew for each test, since googletest builds a fresh fixture object every time. Files of
    // one test cannot be taken for sidecars in another.
    TempDir card;
    MediaProbeOptions options;
};

TEST_F(EnrichClipTest, SidecarFormatReplacesOnlyAFormatThatIsTheExtension) {
    // The values need conversion: 250 milliseconds become 0.25 seconds, 4ch becomes 4, and
    // application/mxf-op1a becomes MXF-OP1A.
    const char* sidecar = R"(<?xml version="1.0"?>
<NonRealTimeMeta>
  <RemoteContent duration="250" durationUnit="milliseconds" contentType="application/mxf-op1a" audioChannels="4ch"/>
  <Device manufacturer="Sony" modelName="PXW-FX9"/>
  <LensModelName>FE PZ 28-135mm F4 G OSS</LensModelName>
</NonRealTimeMeta>)";
    // Bytes no reader understands: the probes leave the extension as the format and give no duration.
    test::writeFile(card / "CLIP/C0001.MXF", std::string(4096, 'z'));
    test::writeFile(card / "CLIP/C0001.XML", sidecar);
    const CameraCardClip damaged = enrich(card / "CLIP/C0001.MXF");
    EXPECT_EQ(damaged.formatText, "MXF-OP1A");
    EXPECT_EQ(damaged.duration, 0.25);
    EXPECT_EQ(damaged.audioChannels, 4);
    // The model is shown as the sidecar gives it, without the manufacturer in front.
    EXPECT_EQ(damaged.cameraModel, "PXW-FX9");
    EXPECT_EQ(damaged.lensModel, "FE PZ 28-135mm F4 G OSS");
    EXPECT_EQ(damaged.relativePath, "CLIP/C0001.MXF");

    // A probe that names the codec wins over the sidecar's format; the sidecar's camera still shows.
    test::copyInto(test::catalogFixture("mpeg2.mxf"), card / "CLIP/C0002.MXF");
    test::writeFile(card / "CLIP/C0002.XML", sidecar);
    const CameraCardClip readable = enrich(card / "CLIP/C0002.MXF");
    EXPECT_EQ(readable.formatText, "MPEG2VIDEO");
    ASSERT_TRUE(readable.duration);
    // The clip's own second wins over the 250 milliseconds of the same sidecar, just as its codec
    // does over the sidecar's format.
    EXPECT_NEAR(*readable.duration, 1.0, 0.05);
    EXPECT_EQ(readable.resolutionText, "720x576");
    EXPECT_EQ(readable.startTimecode, "10:00:00:00");
    EXPECT_EQ(readable.cameraModel, "PXW-FX9");
}

TEST_F(EnrichClipTest, SidecarCameraWinsOverThePhotosOwnAndAFifoSidecarIsPassedOver) {
    test::copyInto(test::catalogFixture("exif.jpg"), card / "DCIM/IMG_0001.JPG");
    test::writeFile(card / "DCIM/IMG_0001.XML", "<Meta><CameraModel>Sidecar Cam</CameraModel></Meta>");
    const CameraCardClip clip = enrich(card / "DCIM/IMG_0001.JPG");
    EXPECT_EQ(clip.cameraModel, "Sidecar Cam");
    // The choice is made field by field. This sidecar names a camera but no lens, so the lens
    // still comes from the photo.
    EXPECT_EQ(clip.lensModel, "FE 24-70mm F2.8 GM II");
    EXPECT_EQ(clip.resolutionText, "160x120");
    EXPECT_EQ(clip.formatText, "JPG");

    test::copyInto(test::catalogFixture("exif.jpg"), card / "DCIM/IMG_0002.JPG");
    test::makeFifo(card / "DCIM/IMG_0002.XML");
    // The FIFO has the name a sidecar would have. Passing it over leaves the photo's own camera on
    // show; reading it would block.
    EXPECT_EQ(enrich(card / "DCIM/IMG_0002.JPG").cameraModel, "SONY ILCE-7M4");
}

TEST_F(EnrichClipTest, VanishedFileStillGivesAClip) {
    // No such file was made. What the path tells is kept, the size is 0, and the failed probes
    // leave their fields unset instead of failing the call.
    const CameraCardClip clip = enrich(card / "DCIM/GONE.MOV");
    EXPECT_EQ(clip.fileSize, 0);
    EXPECT_EQ(clip.formatText, "MOV");
    EXPECT_FALSE(clip.duration || clip.inspection);
}

} // namespace
} // namespace brimvale
