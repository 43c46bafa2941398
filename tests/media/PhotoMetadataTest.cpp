/*
 * Checks how photo metadata becomes display text, first through the camera and shutter helpers
 * alone, then through files. The file tests copy prepared photos into a temporary card folder
 * under camera-like names and, except for the HEIC, compare whole result structs, so a field
 * filled unexpectedly fails as surely as a missing one. A last group offers paths that must yield
 * an empty result.
 */
#include "media/PhotoMetadata.h"

#include "MediaTestSupport.h"
#include "media/MediaProbe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace brimvale {
namespace {

using test::TempDir;

TEST(PhotoMetadataTest, CameraModelAndShutterTexts) {
    // The make is left out when the model already starts with it, ignoring case, as with "canon"
    // and "Canon EOS R6". "NIKON CORPORATION" is not a prefix of "NIKON Z 6", so both are joined.
    // An empty string counts as absent.
    const struct {
        std::optional<std::string> make;
        std::optional<std::string> model;
        std::optional<std::string> expected;
    } cameras[] = {
        {"Canon", "Canon EOS R5", "Canon EOS R5"},
        {"SONY", "ILCE-7M4", "SONY ILCE-7M4"},
        {"NIKON CORPORATION", "NIKON Z 6", "NIKON CORPORATION NIKON Z 6"},
        {"canon", "Canon EOS R6", "Canon EOS R6"},
        {"FUJIFILM", std::nullopt, "FUJIFILM"},
        {"FUJIFILM", "", "FUJIFILM"},
        {std::nullopt, "X-T5", "X-T5"},
        {"", "X-T5", "X-T5"},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cameras) {
        EXPECT_EQ(combinedCameraModel(c.make, c.model), c.expected)
            << c.make.value_or("-") << "/" << c.model.value_or("-");
    }
    // Below one second the reciprocal is rounded: 1 / 0.3 is 3.33, giving 1/3. Zero has no
    // reciprocal and is written as seconds.
    const struct {
        double seconds;
        const char* text;
    } shutters[] = {{0.004, "1/250"}, {1.0 / 60, "1/60"}, {0.3, "1/3"},
                    {1, "1.00s"},     {2.5, "2.50s"},     {0, "0.00s"}};
    for (const auto& c : shutters) {
        EXPECT_EQ(shutterText(c.seconds), c.text) << c.seconds;
    }
}

class PhotoFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::hasProbeTools()) {
            GTEST_SKIP() << "ffmpeg, exiv2 or heif-enc is not installed; the photos cannot be made";
        }
    }
    std::filesystem::path place(const std::string& fixture, const std::string& name) {
        // copy_file throws when the target exists, so a name can be placed once per test; the card
        // folder is new for each test.
        std::filesystem::copy_file(test::probeFixtures() / fixture, card / name);
        return card / name;
    }
    TempDir card;
};

TEST_F(PhotoFileTest, ExifOfAJpegAHeicAndACr3) {
    PhotoMetadataResult jpeg;
    jpeg.resolutionText = "160x120";
    jpeg.cameraModel = "SONY ILCE-7M4";
    jpeg.lensModel = "FE 24-70mm F2.8 GM II";
    jpeg.focalLength = "24 mm";
    jpeg.aperture = "f/11.0";
    jpeg.shutter = "1/60";
    jpeg.iso = "ISO 800";
    jpeg.whiteBalance = "Auto";
    EXPECT_EQ(readPhotoMetadata(place("exif.jpg", "DSC0001.JPG"), card.path()), jpeg);

    // The stored picture's size, read from the HEIC structure.
    EXPECT_EQ(readPhotoMetadata(place("photo.heic", "IMG_0001.HEIC"), card.path()).resolutionText, "64x48");

    PhotoMetadataResult raw;
    raw.resolutionText = "6000x4000";
    raw.cameraModel = "Canon EOS R5";
    raw.lensModel = "RF24-70mm F2.8 L IS USM";
    raw.focalLength = "50 mm";
    raw.aperture = "f/2.8";
    raw.shutter = "1/250";
    raw.iso = "ISO 800";
    raw.whiteBalance = "Manual";
    EXPECT_EQ(readPhotoMetadata(place("tiny.cr3", "IMG_0002.CR3"), card.path()), raw);

    // The catalog's probe of a photo takes only its size and extension.
    MediaProbeResult probe;
    probe.formatText = "CR3";
    probe.resolutionText = "6000x4000";
    EXPECT_EQ(probeMediaMetadata(card / "IMG_0002.CR3", SourcePreviewMediaKind::photo, {}), probe);
}

TEST_F(PhotoFileTest, UnreadableFifoAndOutsideFilesGiveNothing) {
    // The link's target is a readable photo, so the empty result comes from where it lies, not
    // from its content. The pipe has no writer, and a plain blocking open for reading would hang
    // the test.
    TempDir outside;
    std::filesystem::copy_file(test::probeFixtures() / "exif.jpg", outside / "elsewhere.jpg");
    std::filesystem::create_symlink(outside / "elsewhere.jpg", card / "LINK.JPG");
    ASSERT_EQ(::mkfifo((card / "PIPE.JPG").c_str(), 0600), 0);
    test::writeFile(card / "DAMAGED.CR3", "not a photo");
    for (const char* name : {"LINK.JPG", "PIPE.JPG", "DAMAGED.CR3", "MISSING.JPG"}) {
        EXPECT_EQ(readPhotoMetadata(card / name, card.path()), PhotoMetadataResult{}) << name;
    }
}

} // namespace
} // namespace brimvale
