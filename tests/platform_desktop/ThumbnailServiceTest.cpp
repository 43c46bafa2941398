#include "platform/desktop/ThumbnailService.h"

#include "platform/desktop/ImageAllocationLimit.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"
#include "support/ThumbnailServiceBus.h"

#include <QColor>
#include <QImage>
#include <QImageReader>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace brimvale::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::argumentAs;
using testsupport::mockMethods;
using testsupport::OptionalBus;
using testsupport::PrivateBus;
using testsupport::TempDir;
using testsupport::thumbnailerName;
using testsupport::thumbnailerPath;

// Far beyond any answer given at once; only waiting for the service reaches it.
constexpr auto atOnce = 10s;
constexpr int allocationLimitMegabytes = 128;

// A document whose modification time has a known fraction of a second.
fs::path documentIn(const fs::path& folder, const char* name = "Manual.pdf") {
    const fs::path file = folder / name;
    std::ofstream(file) << "%PDF-1.4\n";
    const timespec times[2] = {{1700000000, 0}, {1700000000, 123456789}};
    EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    return file;
}

// A one-page document filled with blue, as a desktop thumbnailer can render it.
fs::path blueDocumentIn(const fs::path& folder) {
    const std::string content = "0 0 1 rg 0 0 200 150 re f\n";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t table = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(table) + "\n%%EOF\n";
    const fs::path file = folder / "Manual.pdf";
    std::ofstream(file, std::ios::binary) << pdf;
    return file;
}

// A thumbnail in the cache as a desktop program leaves it.
void cacheThumbnail(const fs::path& root, std::string_view flavour, const QString& uri,
                    const QString& mtime) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::green);
    image.setText(QStringLiteral("Thumb::URI"), uri);
    image.setText(QStringLiteral("Thumb::MTime"), mtime);
    const fs::path path = cachedThumbnailPath(root, uri, flavour);
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

TEST(ThumbnailServiceTest, TheFileUriIsEscapedAsGLibEscapesIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"/media/CARD/My Clip #1;[a]%.pdf", "file:///media/CARD/My%20Clip%20%231%3B%5Ba%5D%25.pdf"},
        {"/x/!$&'()*+,:=@~-_.pdf", "file:///x/!$&'()*+,:=@~-_.pdf"},
        {"/x/\xC3\x9Cn\xC3\xAF"
         "code \xC3\xA4.jpg",
         "file:///x/%C3%9Cn%C3%AFcode%20%C3%A4.jpg"},
        {"/x/a?b\"<>\\^`{|}.png", "file:///x/a%3Fb%22%3C%3E%5C%5E%60%7B%7C%7D.png"},
    };
    for (const auto& [path, uri] : cases) {
        EXPECT_EQ(thumbnailFileUri(path).toStdString(), uri);
    }
    EXPECT_EQ(cachedThumbnailPath("/c", QStringLiteral("file:///tmp/tprobe/big.png"), "x-large"),
              fs::path("/c/x-large/5d7c0928e5d7d1d07e15bb87dd6e193e.png"));
}

// No bus is reachable, so whatever comes back came from the cache.
TEST(ThumbnailServiceTest, ACachedThumbnailIsUsedOnlyWhileItDescribesTheFile) {
    struct CacheCase {
        const char* what;
        std::string_view flavour;
        bool otherFile;
        const char* mtime;
        bool used;
    };
    const CacheCase cases[] = {
        {"whole seconds", "x-large", false, "1700000000", true},
        {"a fraction rounded as tumbler writes it", "x-large", false, "1700000000.123457", true},
        {"a larger flavour", "xx-large", false, "1700000000", true},
        {"a modification time a second off", "x-large", false, "1700000001", false},
        {"a fraction that differs", "x-large", false, "1700000000.124457", false},
        {"no time at all", "x-large", false, "", false},
        {"the URI of another file", "x-large", true, "1700000000", false},
        {"a flavour smaller than asked", "large", false, "1700000000", false},
    };
    for (const CacheCase& row : cases) {
        SCOPED_TRACE(row.what);
        TempDir folder;
        const fs::path file = documentIn(folder.path());
        const fs::path root = folder.path() / "thumbnails";
        const QString uri = thumbnailFileUri(row.otherFile ? folder.path() / "Other.pdf" : file);
        cacheThumbnail(root, row.flavour, uri, QString::fromLatin1(row.mtime));
        // A real uri is written; a mismatched one is filed under the real file's name.
        if (row.otherFile) {
            fs::rename(cachedThumbnailPath(root, uri, row.flavour),
                       cachedThumbnailPath(root, thumbnailFileUri(file), row.flavour));
        }
        const QImage image =
            desktopThumbnail(file, 480, 60s, {}, {testsupport::noBusAddress, root}, allocationLimitMegabytes);
        ASSERT_EQ(!image.isNull(), row.used);
        if (row.used) {
            EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::green));
        }
    }
}

// The reader's allocation limit is one for the process: while another decode holds it alone under a
// larger limit, reading a cached thumbnail waits rather than lowering it under that decode.
TEST(ThumbnailServiceTest, ACachedThumbnailWaitsForADecodeThatHoldsTheLimitAlone) {
    TempDir folder;
    const fs::path file = documentIn(folder.path());
    const fs::path root = folder.path() / "thumbnails";
    cacheThumbnail(root, "x-large", thumbnailFileUri(file), QStringLiteral("1700000000"));
    constexpr int largerLimit = 1024;
    std::unique_lock alone(imageAllocationLimitLock());
    QImageReader::setAllocationLimit(largerLimit);
    auto thumbnail = std::async(std::launch::async, [&] {
        return desktopThumbnail(file, 480, 60s, {}, {testsupport::noBusAddress, root},
                                allocationLimitMegabytes);
    });
    EXPECT_EQ(thumbnail.wait_for(300ms), std::future_status::timeout);
    EXPECT_EQ(QImageReader::allocationLimit(), largerLimit);
    alone.unlock();
    EXPECT_FALSE(thumbnail.get().isNull());
}

// No thumbnail service, or one that does not take the type: "no picture" without waiting.
TEST(ThumbnailServiceTest, WithoutAServiceForTheFileTheAnswerComesAtOnce) {
    enum class Service { noBus, absent, otherTypes };
    const std::pair<const char*, Service> cases[] = {
        {"no bus", Service::noBus},
        {"a bus without a thumbnail service", Service::absent},
        {"a service that takes other types only", Service::otherTypes},
    };
    for (const auto& [what, service] : cases) {
        SCOPED_TRACE(what);
        OptionalBus bus(service != Service::noBus);
        ASSERT_TRUE(bus.isReady()) << "dbus-daemon did not start";
        if (service == Service::otherTypes) {
            ASSERT_TRUE(testsupport::startSilentThumbnailer(*bus, {QStringLiteral("image/png")}));
        }
        TempDir folder;
        const auto started = std::chrono::steady_clock::now();
        const QImage image =
            desktopThumbnail(documentIn(folder.path()), 480, 60s, {},
                             {bus.address(), folder.path() / "thumbnails"}, allocationLimitMegabytes);
        EXPECT_TRUE(image.isNull());
        EXPECT_LT(std::chrono::steady_clock::now() - started, atOnce);
        if (service == Service::otherTypes) {
            EXPECT_FALSE(mockMethods(*bus, thumbnailerName, thumbnailerPath).contains("Queue"));
        }
    }
}

// With no cache to look in, the service is not asked: what it made could not be found.
TEST(ThumbnailServiceTest, WithoutACacheTheServiceIsNotAsked) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    ASSERT_TRUE(testsupport::startSilentThumbnailer(bus, {QStringLiteral("application/pdf")}));
    TempDir folder;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(desktopThumbnail(documentIn(folder.path()), 480, 60s, {}, {bus.address(), fs::path()},
                                 allocationLimitMegabytes)
                    .isNull());
    EXPECT_LT(std::chrono::steady_clock::now() - started, atOnce);
    EXPECT_FALSE(mockMethods(bus, thumbnailerName, thumbnailerPath).contains("Queue"));
}

// A stale cached picture is passed over, and the service asked in its place never answers.
TEST(ThumbnailServiceTest, ASilentServiceIsGivenUpAtTheLimit) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    ASSERT_TRUE(testsupport::startSilentThumbnailer(bus, {QStringLiteral("application/pdf")}));
    TempDir folder;
    const fs::path file = documentIn(folder.path());
    const fs::path root = folder.path() / "thumbnails";
    cacheThumbnail(root, "x-large", thumbnailFileUri(file), QStringLiteral("1690000000"));

    // Long enough for the service's answer on what it supports to come first on a loaded machine, so that
    // the picture is really asked for; the silence after that is what runs into the limit.
    const auto limit = 5s;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(
        desktopThumbnail(file, 480, limit, {}, {bus.address(), root}, allocationLimitMegabytes).isNull());
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, limit);
    EXPECT_LT(waited, limit + atOnce);

    const auto calls = bus.mockCalls(thumbnailerName, thumbnailerPath);
    ASSERT_FALSE(calls.empty());
    const auto& queued = calls.back();
    ASSERT_EQ(queued.method, "Queue");
    ASSERT_EQ(queued.arguments.size(), 5);
    EXPECT_EQ(argumentAs<QStringList>(queued.arguments[0]), QStringList{thumbnailFileUri(file)});
    EXPECT_EQ(argumentAs<QStringList>(queued.arguments[1]), QStringList{"application/pdf"});
    EXPECT_EQ(queued.arguments[2].toString(), "x-large") << "the smallest flavour of at least 480 pixels";
    EXPECT_EQ(queued.arguments[3].toString(), "default");
}

TEST(ThumbnailServiceTest, AStopEndsTheWaitForTheService) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    ASSERT_TRUE(testsupport::startSilentThumbnailer(bus, {QStringLiteral("application/pdf")}));
    TempDir folder;
    const fs::path file = documentIn(folder.path());
    std::atomic<bool> stop{false};
    const QString address = bus.address();
    auto asked = std::async(std::launch::async, [&] {
        return desktopThumbnail(
            file, 1800, 600s, [&] { return stop.load(); }, {address, folder.path() / "thumbnails"},
            allocationLimitMegabytes);
    });
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return mockMethods(bus, thumbnailerName, thumbnailerPath).contains("Queue"); }));
    stop = true;
    ASSERT_EQ(asked.wait_for(30s), std::future_status::ready) << "the stop did not end the wait";
    EXPECT_TRUE(asked.get().isNull());
    EXPECT_EQ(bus.mockCalls(thumbnailerName, thumbnailerPath).back().arguments[2].toString(), "xx-large")
        << "the largest flavour when none is as large as asked";
}

// The service crashes while a document's request is pending (on another file, say), and the request is
// lost with it. Asked once more, the bus starts the machine's service, which makes the picture.
TEST(ThumbnailServiceTest, AServiceLeavingTheBusMidRequestIsAskedOnceMore) {
    if (!testsupport::hasDesktopThumbnailer()) {
        GTEST_SKIP() << "no desktop thumbnail service (tumbler) is installed";
    }
    TempDir folder;
    PrivateBus bus(testsupport::desktopThumbnailerSetup(folder.path() / "cache"));
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    // The silent stand-in holds the name, so the machine's service starts only once it is gone.
    ASSERT_TRUE(testsupport::startSilentThumbnailer(bus, {QStringLiteral("application/pdf")}));
    const fs::path file = blueDocumentIn(folder.path());
    const QString address = bus.address();
    const fs::path root = folder.path() / "cache" / "thumbnails";
    // The machine's service starts and renders within this on a loaded machine; only a hang reaches it.
    auto asked = std::async(std::launch::async, [&] {
        return desktopThumbnail(file, 256, 240s, {}, {address, root}, allocationLimitMegabytes);
    });
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return mockMethods(bus, thumbnailerName, thumbnailerPath).contains("Queue"); }));
    bus.killMocks();
    ASSERT_EQ(asked.wait_for(300s), std::future_status::ready);
    const QImage image = asked.get();
    ASSERT_FALSE(image.isNull()) << "the request lost with the service was not asked again";
    const QColor centre(image.pixel(image.width() / 2, image.height() / 2));
    EXPECT_TRUE(centre.blue() > 200 && centre.red() < 60 && centre.green() < 60)
        << centre.name().toStdString();
}

} // namespace
} // namespace brimvale::platform
