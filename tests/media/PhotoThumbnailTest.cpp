/*
 * Checks the turning of a picture by its Exif orientation and the refusal of thumbnails for files
 * outside the given folder. The first test builds its picture in memory; the second needs ffmpeg
 * for the part that uses a real photo.
 */
#include "media/PhotoThumbnail.h"

#include "MediaTestSupport.h"

#include <gtest/gtest.h>

namespace brimvale {
namespace {

// A 2x1 picture, red on the left and blue on the right, turned by each Exif orientation.
TEST(OrientedImageTest, EachExifOrientationTurnsAndMirrorsThePicture) {
    QImage image(2, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(0, 0, 255));
    struct Case {
        int orientation;
        QSize size;
        // Colours from the top left, row by row.
        std::string colours;
    };
    // Orientations 5 to 8 swap width and height. Turning clockwise by 6 brings the left pixel to
    // the top, hence "rb"; 8 turns the other way, hence "br". Values outside 1 to 8 leave the
    // picture alone.
    for (const auto& c :
         {Case{1, {2, 1}, "rb"}, Case{2, {2, 1}, "br"}, Case{3, {2, 1}, "br"}, Case{4, {2, 1}, "rb"},
          Case{5, {1, 2}, "rb"}, Case{6, {1, 2}, "rb"}, Case{7, {1, 2}, "br"}, Case{8, {1, 2}, "br"},
          Case{0, {2, 1}, "rb"}, Case{9, {2, 1}, "rb"}}) {
        const QImage turned = orientedImage(image, c.orientation);
        ASSERT_EQ(turned.size(), c.size) << c.orientation;
        std::string colours;
        for (int y = 0; y < turned.height(); ++y) {
            for (int x = 0; x < turned.width(); ++x) {
                colours += test::colourName(turned.pixel(x, y));
            }
        }
        EXPECT_EQ(colours, c.colours) << c.orientation;
    }
}

TEST(PhotoThumbnailTest, FileOutsideTheScopeOrNotRegularGivesNoPicture) {
    test::TempDir folder;
    test::writeFile(folder / "card/IMG.JPG", "not a picture");
    EXPECT_TRUE(photoThumbnail(folder / "card/IMG.JPG", 900, folder / "card").isNull());
    if (!test::hasFfmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed; the picture cannot be made";
    }
    std::filesystem::copy_file(test::mediaFixtures() / "green.jpg", folder / "outside.jpg");
    std::filesystem::create_symlink(folder / "outside.jpg", folder / "card/LINK.JPG");
    EXPECT_TRUE(photoThumbnail(folder / "card/LINK.JPG", 900, folder / "card").isNull());
    // The same link opens once the scope is the parent folder, so the refusal above came from the
    // scope.
    EXPECT_FALSE(photoThumbnail(folder / "card/LINK.JPG", 900, folder.path()).isNull());
}

} // namespace
} // namespace brimvale
