/*
 * Checks that pictures are decoded into a bounding box with aspect kept, orientation applied and
 * memory bounded. Tests write their own files into a temporary folder, read them back through
 * readScaledImage and compare the size and, for solid colours, a pixel at the centre. A null image
 * means refusal, whether from the memory limit or from a path that holds no picture.
 */
#include "media/ScaledImage.h"

#include "MediaTestSupport.h"
#include "support/RunProgram.h"

#include <QImage>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace brimvale {
namespace {

using test::TempDir;

// The format is passed explicitly because a name such as clip.THM tells Qt nothing about the
// encoding. A failed save is recorded but the path is still returned, so the caller's own checks
// run too.
std::filesystem::path savedImage(const TempDir& dir, const std::string& name, QSize size,
                                 Qt::GlobalColor colour, const char* format) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const auto path = dir / name;
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), format));
    return path;
}

TEST(FittedSizeTest, ShrinksIntoTheBoxKeepingAspectAndNeverEnlarges) {
    struct Case {
        QSize size;
        QSize box;
        QSize expected;
    };
    // The smaller of the two ratios wins: for 1600x1200 they are 0.1625 and 0.125, giving 200x150.
    // 1920x1080 gives a height of 146.25, rounded to 146. The 10000x10 strip would scale to a
    // height of 0.26 and is held at 1, since a zero side would mean no picture.
    for (const auto& c : {Case{{1600, 1200}, {260, 150}, {200, 150}},
                          Case{{1920, 1080}, {260, 150}, {260, 146}}, Case{{100, 50}, {260, 150}, {100, 50}},
                          Case{{10000, 10}, {260, 150}, {260, 1}}, Case{{80, 160}, {260, 150}, {75, 150}}}) {
        EXPECT_EQ(fittedSize(c.size, c.box), c.expected) << c.size.width() << "x" << c.size.height();
    }
}

TEST(ReadScaledImageTest, DecodesAtTheTargetSizeNotTheStoredSize) {
    TempDir dir;
    struct Case {
        const char* name;
        QSize stored;
        const char* format;
        QSize box;
        QSize expected;
    };
    for (const auto& c : {Case{"large.jpg", {1600, 1200}, "JPEG", {260, 150}, {200, 150}},
                          Case{"large.png", {900, 300}, "PNG", {260, 150}, {260, 87}},
                          Case{"small.jpg", {100, 50}, "JPEG", {260, 150}, {100, 50}},
                          Case{"clip.THM", {160, 120}, "JPEG", {260, 150}, {160, 120}}}) {
        const auto path = savedImage(dir, c.name, c.stored, Qt::yellow, c.format);
        const QImage image = readScaledImage(path, c.box);
        ASSERT_FALSE(image.isNull()) << c.name;
        EXPECT_EQ(image.size(), c.expected) << c.name;
        EXPECT_EQ(test::centreColour(image), 'y') << c.name;
    }
}

TEST(ReadScaledImageTest, AppliesTheStoredOrientationBeforeFitting) {
    if (!testsupport::findProgram("exiv2")) {
        GTEST_SKIP() << "exiv2 is not installed";
    }
    TempDir dir;
    // Stored landscape, left half red, right half blue; orientation 6 shows it turned clockwise.
    QImage stored(400, 200, QImage::Format_RGB32);
    stored.fill(Qt::red);
    for (int y = 0; y < 200; ++y) {
        for (int x = 200; x < 400; ++x) {
            stored.setPixel(x, y, qRgb(0, 0, 255));
        }
    }
    const auto path = dir / "turned.jpg";
    ASSERT_TRUE(stored.save(QString::fromStdString(path.string()), "JPEG", 95));
    ASSERT_EQ(testsupport::runProgram({"exiv2", "-q", "-Mset Exif.Image.Orientation Short 6", path.string()})
                  .exitStatus,
              0);

    const QImage image = readScaledImage(path, {260, 150});
    ASSERT_FALSE(image.isNull());
    // Turned, the picture is 200x400 and fits at 0.375 to 75x150. Fitting first would give
    // 260x130, which then turns into 130x260 and overflows the box.
    EXPECT_EQ(image.size(), QSize(75, 150));
    // The colours meet at half height, 75, so both samples stay well clear of the blurred edge.
    EXPECT_EQ(test::colourName(image.pixel(37, 10)), 'r');
    EXPECT_EQ(test::colourName(image.pixel(37, 140)), 'b');
}

TEST(ReadScaledImageTest, TheAllocationLimitBoundsTheDecodedPicture) {
    TempDir dir;
    // 24 MB at stored size; a few hundred KB once scaled into the box.
    for (const char* name : {"big.png", "big.jpg"}) {
        const auto path = savedImage(dir, name, {3000, 2000}, Qt::yellow, name[4] == 'p' ? "PNG" : "JPEG");
        // A default QSize asks for the stored size, 3000 x 2000 x 4 bytes, which a limit of 1
        // refuses. Boxed, the same file needs 225 x 150 x 4 = 135,000 bytes and passes under that
        // limit.
        EXPECT_TRUE(readScaledImage(path, QSize(), 1).isNull()) << name;
        EXPECT_EQ(readScaledImage(path, {260, 150}, 1).size(), QSize(225, 150)) << name;
        EXPECT_EQ(readScaledImage(path, QSize()).size(), QSize(3000, 2000)) << name;
    }
}

TEST(ReadScaledImageTest, PicturesWhoseReaderCannotScaleAreDecodedWholeWithinTheCeiling) {
    if (!test::hasFfmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    TempDir dir;
    // 192 MB decoded, over the usual limit: the TIFF reader can only decode at the stored size.
    const auto path = dir / "big.tif";
    const auto made =
        testsupport::runProgram({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                 "color=red:s=8000x6000", "-frames:v", "1", "-compression_algo", "lzw",
                                 "-pix_fmt", "rgb24", path.string()});
    ASSERT_EQ(made.exitStatus, 0) << made.output;
    const QImage image = readScaledImage(path, {480, 480});
    // 8000x6000 shrinks by 0.06 to 480x360, so the full decode was let through because a box was
    // given, and the result scaled afterwards.
    EXPECT_EQ(image.size(), QSize(480, 360));
    EXPECT_EQ(test::centreColour(image), 'r');
    // Asked at its stored size, the usual limit still holds.
    EXPECT_TRUE(readScaledImage(path, QSize()).isNull());
}

// Small files declaring a picture in one strip as tall as itself: decoded whole, the strip doubles the
// picture's memory. 15000 x 15000 would need 1.6 GB and gives nothing without being decoded; 5000 x 5000
// needs 200 MB, more than decodes beside others may take, and is decoded alone.
TEST(ReadScaledImageTest, APictureDecodedWholeIsCountedWithItsDecodersBuffers) {
    TempDir dir;
    const struct {
        const char* side;
        QSize expected;
    } cases[] = {{"15000", QSize(0, 0)}, {"5000", QSize(480, 480)}};
    for (const auto& c : cases) {
        const auto path = dir / (std::string(c.side) + ".tif");
        ASSERT_TRUE(testsupport::programSucceeds(
            {"python3", std::string(BRIMVALE_SCRIPTS_DIR) + "/make-declared-huge-tiff.py", path.string(),
             c.side}));
        const QImage image = readScaledImage(path, {480, 480});
        // A refused picture shows up as 0x0, the size a null QImage reports; a default QSize would
        // be -1x-1 and not match.
        EXPECT_EQ(image.size(), c.expected) << c.side;
    }
}

TEST(ReadScaledImageTest, NonImagesAndNonRegularFilesGiveNothingPromptly) {
    TempDir dir;
    test::writeFile(dir / "text.jpg", "this is not a picture");
    test::writeFile(dir / "empty.THM", "");
    std::filesystem::create_directories(dir / "folder.jpg");
    // Nothing writes to the pipe, so a blocking open for reading would not return and the test
    // would hang instead of failing.
    ASSERT_EQ(::mkfifo((dir / "pipe.THM").c_str(), 0644), 0);
    for (const char* name : {"text.jpg", "empty.THM", "folder.jpg", "pipe.THM", "missing.jpg"}) {
        EXPECT_TRUE(readScaledImage(dir / name, {260, 150}).isNull()) << name;
    }
}

} // namespace
} // namespace brimvale
