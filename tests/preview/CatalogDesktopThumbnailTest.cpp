// Photos the catalog cannot decode itself, handed to the desktop's thumbnail service.
#include "PreviewTestSupport.h"
#include "media/PhotoThumbnail.h"
#include "preview/ClipThumbnail.h"
#include "support/ThumbnailServiceBus.h"

#include <QImageWriter>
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

TEST(CatalogDesktopThumbnails, APhotoOnlyTheDesktopDecodesGetsItsPicture) {
    if (!testsupport::hasDesktopThumbnailer()) {
        GTEST_SKIP() << "no desktop thumbnail service (tumbler) is installed";
    }
    TempDir card;
    TempDir scratch;
    // 6000 x 6000 pixels decode into 144 MB, more than the allocation limit allows here; Qt's TIFF
    // reader cannot decode at a smaller size as its JPEG and PNG readers do.
    const fs::path photo = card / "DCIM" / "PANO0001.TIF";
    fs::create_directories(photo.parent_path());
    QImage panorama(6000, 6000, QImage::Format_RGB888);
    panorama.fill(Qt::blue);
    QImageWriter writer(QString::fromStdString(photo.string()), "tiff");
    writer.setCompression(1);
    ASSERT_TRUE(writer.write(panorama)) << writer.errorString().toStdString();
    panorama = QImage();
    ASSERT_TRUE(photoThumbnail(photo, clipPhotoThumbnailSize, card.path()).isNull())
        << "the photo decodes in process after all";

    PrivateBus bus(testsupport::desktopThumbnailerSetup(scratch.path()));
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    PreviewStoreOptions options = PreviewStoreOptions::standard();
    options.tools = test::toolsIn(scratch.path());
    options.thumbnailService = {bus.address(), scratch / "thumbnails"};
    // A loaded machine may take its time; only a hang reaches this.
    options.quickLookLimit = 60s;
    CameraCardPreviewStore store(options);
    store.load(card.path());
    ASSERT_TRUE(test::loadEnds(store));
    ASSERT_EQ(store.clips().size(), 1u);
    store.ensureThumbnail(store.clips().front());
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return !store.isThumbnailInFlight(store.clips().front().id); }, 90s));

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
