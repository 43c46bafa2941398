// Photos the catalog cannot decode itself, handed to the desktop's thumbnail service.
#include "PreviewTestSupport.h"
#include "media/PhotoThumbnail.h"
#include "preview/ClipThumbnail.h"
#include "support/ThumbnailServiceBus.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace brimvale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;
using testsupport::PrivateBus;

bool isBlue(const QImage& image) {
    const QColor colour = image.pixelColor(image.width() / 2, image.height() / 2);
    return colour.blue() > 200 && colour.red() < 60 && colour.green() < 60;
}

// A square blue RGB TIFF of `side` pixels (a multiple of 256), deflated strip by strip: a few hundred
// kilobytes on disk however large the picture.
void writeBlueDeflatedTiff(const fs::path& file, std::uint32_t side) {
    constexpr std::uint32_t rowsPerStrip = 256;
    const std::uint32_t strips = side / rowsPerStrip;
    const QByteArray rows = QByteArray("\0\0\xff", 3).repeated(static_cast<qsizetype>(side) * rowsPerStrip);
    // qCompress puts the length before the zlib stream that TIFF's deflate expects.
    const QByteArray strip = qCompress(rows, 6).mid(4);
    const std::uint32_t entries = 10;
    const std::uint32_t ifdAt = 8;
    const std::uint32_t extraAt = ifdAt + 2 + entries * 12 + 4;
    const std::uint32_t bitsAt = extraAt;
    const std::uint32_t offsetsAt = bitsAt + 6;
    const std::uint32_t countsAt = offsetsAt + 4 * strips;
    const std::uint32_t dataAt = countsAt + 4 * strips;
    QByteArray out;
    const auto u16 = [&](std::uint32_t v) {
        out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    };
    const auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    const auto entry = [&](std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::uint32_t value) {
        u16(tag);
        u16(type);
        u32(count);
        u32(type == 3 && count == 1 ? value & 0xFFFF : value);
    };
    out.append("II*", 3).append(char(0));
    u32(ifdAt);
    u16(entries);
    entry(256, 4, 1, side);           // width
    entry(257, 4, 1, side);           // height
    entry(258, 3, 3, bitsAt);         // 8 bits per sample
    entry(259, 3, 1, 8);              // deflate
    entry(262, 3, 1, 2);              // RGB
    entry(273, 4, strips, offsetsAt); // strip offsets
    entry(277, 3, 1, 3);              // samples per pixel
    entry(278, 4, 1, rowsPerStrip);   // rows per strip
    entry(279, 4, strips, countsAt);  // strip byte counts
    entry(284, 3, 1, 1);              // chunky
    u32(0);
    u16(8);
    u16(8);
    u16(8);
    for (std::uint32_t i = 0; i < strips; ++i) {
        u32(dataAt + i * static_cast<std::uint32_t>(strip.size()));
    }
    for (std::uint32_t i = 0; i < strips; ++i) {
        u32(static_cast<std::uint32_t>(strip.size()));
    }
    ASSERT_EQ(static_cast<std::uint32_t>(out.size()), dataAt);
    for (std::uint32_t i = 0; i < strips; ++i) {
        out.append(strip);
    }
    test::writeFile(file, std::string_view(out.constData(), static_cast<std::size_t>(out.size())));
}

TEST(CatalogDesktopThumbnails, APhotoOnlyTheDesktopDecodesGetsItsPicture) {
    if (!testsupport::hasDesktopThumbnailer()) {
        GTEST_SKIP() << "no desktop thumbnail service (tumbler) is installed";
    }
    TempDir card;
    TempDir scratch;
    // Decoded whole, the picture needs more than the largest ceiling the process allows, and Qt's TIFF
    // reader cannot decode at a smaller size as its JPEG and PNG readers do.
    const fs::path photo = card / "DCIM" / "PANO0001.TIF";
    fs::create_directories(photo.parent_path());
    writeBlueDeflatedTiff(photo, 16640);
    ASSERT_TRUE(photoThumbnail(photo, clipPhotoThumbnailSize, card.path()).isNull())
        << "the photo decodes in process after all";

    PrivateBus bus(testsupport::desktopThumbnailerSetup(scratch.path()));
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    PreviewStoreOptions options = PreviewStoreOptions::standard();
    options.tools = test::toolsIn(scratch.path());
    options.thumbnailService = {bus.address(), scratch / "thumbnails"};
    // A loaded machine may take its time; only a hang reaches this.
    options.quickLookLimit = 240s;
    CameraCardPreviewStore store(options);
    store.load(card.path());
    ASSERT_TRUE(test::loadEnds(store));
    ASSERT_EQ(store.clips().size(), 1u);
    store.ensureThumbnail(store.clips().front());
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return !store.isThumbnailInFlight(store.clips().front().id); }, 300s));

    const QImage thumbnail = store.clips().front().thumbnail;
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_TRUE(isBlue(thumbnail));
    EXPECT_EQ(thumbnail.width(), 1024) << "the largest flavour, as 900 points at scale 2 exceed them all";
    const QString uri = platform::thumbnailFileUri(photo);
    EXPECT_TRUE(fs::exists(platform::cachedThumbnailPath(scratch / "thumbnails", uri, "xx-large")));
}

TEST(CatalogDesktopThumbnails, ASilentServiceIsGivenUpAfterTheCatalogsLimit) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    ASSERT_TRUE(testsupport::startSilentThumbnailer(bus, {QStringLiteral("image/jpeg")}));
    TempDir card;
    TempDir scratch;
    test::writeFile(card / "IMG_0001.JPG", "no reader here understands this");
    SourceThumbnailOptions options = clipThumbnailOptions();
    options.tools = test::toolsIn(scratch.path());
    options.temporaryDirectory = scratch.path();
    options.thumbnailService = {bus.address(), scratch / "thumbnails"};

    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(makeClipThumbnail(card / "IMG_0001.JPG", card.path(), options).isNull());
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, clipQuickLookLimit);
    EXPECT_LT(waited, clipQuickLookLimit + 20s);
    EXPECT_TRUE(testsupport::mockMethods(bus, testsupport::thumbnailerName, testsupport::thumbnailerPath)
                    .contains("Queue"));
}

} // namespace
} // namespace brimvale
