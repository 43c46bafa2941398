// The desktop's thumbnail service in the report: PDF documents get its picture, and a stop ends the wait.
#include "ReportTestSupport.h"
#include "support/EventLoop.h"
#include "support/ThumbnailServiceBus.h"

#include <QPainter>
#include <QPdfWriter>
#include <future>
#include <optional>

namespace brimvale::reporttest {
namespace {

using namespace std::chrono_literals;
using testsupport::PrivateBus;

// A one-page document filled with one colour.
void writeDocument(const fs::path& path, const QColor& colour) {
    QPdfWriter writer(QString::fromStdString(path.string()));
    writer.setPageSize(QPageSize(QPageSize::A6));
    QPainter painter(&writer);
    // The painter's origin is the corner of the printable area, so the rectangle takes only that
    // area's size. The margins stay unpainted, but the middle of the page, where isBlue looks, is
    // covered.
    painter.fillRect(QRect(QPoint(0, 0), writer.pageLayout().paintRectPixels(writer.resolution()).size()),
                     colour);
}

bool isBlue(const QImage& image) {
    // The centre pixel alone decides, with room around pure blue (0, 0, 255), so a scaled or
    // compressed picture still passes.
    const QColor colour(image.pixel(image.width() / 2, image.height() / 2));
    return colour.blue() > 200 && colour.red() < 60 && colour.green() < 60;
}

TEST(ReportDesktopThumbnails, APdfDocumentGetsTheDesktopsPictureWhereThePlaceholderWas) {
    if (!testsupport::hasDesktopThumbnailer()) {
        GTEST_SKIP() << "no desktop thumbnail service (tumbler) is installed";
    }
    // The pass without a service is the control: it shows that the picture found in the second
    // pass can only come from the service.
    for (const bool withService : {false, true}) {
        SCOPED_TRACE(withService ? "with the service" : "without a service");
        ReportFolders folders;
        writeDocument(folders.source() / "Call Sheet.pdf", Qt::blue);
        std::optional<PrivateBus> bus;
        if (withService) {
            bus.emplace(testsupport::desktopThumbnailerSetup(folders.scratch() / "cache"));
            ASSERT_TRUE(bus->isRunning()) << "dbus-daemon did not start";
        }
        DeliveryReportOptions options;
        // The bus is set up with "cache" and the report is given "cache/thumbnails" beneath it;
        // both have to name one tree for the service's picture to be found.
        options.thumbnailService = {bus ? bus->address() : testsupport::noBusAddress,
                                    folders.scratch() / "cache" / "thumbnails"};
        // A loaded machine may take its time; only a hang reaches this.
        options.quickLookLimit = 60s;
        DeliveryReportWriter writer(options);
        auto request = folders.request();
        request.generateThumbnailsForPDFReport = true;
        runWithReport(request, writer);

        const std::string list = programOutput({"pdfimages", "-list", folders.report().string()});
        const auto images = embeddedImages(folders.report(), folders.scratch());
        if (!withService) {
            EXPECT_TRUE(images.empty()) << "the placeholder is drawn, not an image\n" << list;
            continue;
        }
        ASSERT_EQ(images.size(), 1u) << list;
        EXPECT_TRUE(isBlue(images.front())) << list;
        // The address is that of the copy in the job folder, not of the source file, because the
        // cache is keyed by the file the report shows.
        const QString uri = platform::thumbnailFileUri(folders.job() / "Call Sheet.pdf");
        // 240 x 160 points at scale 2 are 480 x 320 pixels: more than the 256 of "large", within
        // the 512 of "x-large".
        EXPECT_TRUE(fs::exists(
            platform::cachedThumbnailPath(options.thumbnailService.cacheRoot.value(), uri, "x-large")))
            << "asked for 240 x 160 points at scale 2: the 512-pixel flavour";
    }
}

TEST(ReportDesktopThumbnails, StopEndsTheReportWhileTheServiceIsWaitedFor) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    ASSERT_TRUE(testsupport::startSilentThumbnailer(bus, {QStringLiteral("application/pdf")}));
    ReportFolders folders;
    writeDocument(folders.source() / "Call Sheet.pdf", Qt::blue);
    DeliveryReportOptions options;
    options.thumbnailService = {bus.address(), folders.scratch() / "thumbnails"};
    // Far longer than the 30 s allowed below, so a run that ends in time was ended by the stop and
    // not by this limit.
    options.quickLookLimit = 600s;
    DeliveryReportWriter writer(options);
    CopyRunController controller;
    auto request = folders.request();
    request.generateThumbnailsForPDFReport = true;
    request.control = &controller;
    // Declared last, so it is destroyed first: if an assertion leaves the test early, the future
    // waits for the run while the request, writer and controller it uses still exist.
    auto run = startRunWithReport(request, writer);
    // The stop must come while the report waits for a picture, so it is held back until the mock
    // has seen the "Queue" call.
    ASSERT_TRUE(testsupport::processEventsUntil([&] {
        return testsupport::mockMethods(bus, testsupport::thumbnailerName, testsupport::thumbnailerPath)
            .contains("Queue");
    }));
    controller.requestStop();
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready) << "the stop did not end the wait";
    EXPECT_EQ(run.get(), "cancelled");
    EXPECT_FALSE(fs::exists(folders.report()));
}

} // namespace
} // namespace brimvale::reporttest
