/*
 * Checks opening files and revealing items in a file manager, with the desktop replaced on both
 * sides. Bus calls go to a mock file manager on a private bus, and file URLs that would launch an
 * application land in a recording handler. A reveal first asks the file manager over the bus. If
 * that fails, the containing folders are opened instead, and only when those cannot be opened
 * either is the failure callback run. Reveals finish through the event loop, so the tests wait for
 * the pending count to reach zero or for the callback.
 */
#include "platform/desktop/DBusDesktopServices.h"

#include "support/DBusDaemon.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace brimvale::platform {
namespace {

using testsupport::argumentAs;
using testsupport::PrivateBus;
using testsupport::processEventsUntil;

const QString fileManager = QStringLiteral("org.freedesktop.FileManager1");
const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

// Receives the file URLs the desktop is asked to open, instead of launching applications.
class OpenedUrls final : public QObject {
    Q_OBJECT
public:
    // Qt finds the slot by its name at run time, so the text must match the open slot below, and
    // the class needs Q_OBJECT.
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // The handler is registered for the whole process. Left in place, it would point to a dead
    // object and spoil the tests that rely on having no handler.
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    std::vector<std::string> localPaths() const {
        std::vector<std::string> paths;
        // toLocalFile undoes the percent encoding, so the results compare directly with the
        // original paths.
        for (const QUrl& url : urls) {
            paths.push_back(url.toLocalFile().toStdString());
        }
        return paths;
    }

    std::vector<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

// Names that a path glued into a URL by hand would break.
const std::string awkwardFolder = "/media/wrangler/Dáy 1 #A?b%20c";

TEST(DBusDesktopServicesTest, OpensLocalFilesByTheirExactPath) {
    OpenedUrls opened;
    // Opening a file succeeds here without a bus, as it goes through the URL handler alone.
    DBusDesktopServices services(testsupport::noBusAddress);
    const std::filesystem::path report = awkwardFolder + "/Report 50%.pdf";
    EXPECT_TRUE(services.openFile(report));
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0].scheme(), "file");
    EXPECT_EQ(opened.localPaths(), std::vector<std::string>{report.string()});

    EXPECT_FALSE(services.openFile("relative/Report.pdf")) << "only absolute local paths are opened";
    // Still one URL, so the refused path was never handed to the desktop.
    EXPECT_EQ(opened.urls.size(), 1u);
}

TEST(DBusDesktopServicesTest, WithoutADesktopOpeningFails) {
    // This test program is no GUI application and has no handler: nothing can open the file.
    DBusDesktopServices services(testsupport::noBusAddress);
    EXPECT_FALSE(services.openFile("/tmp/Report.pdf"));
}

TEST(DBusDesktopServicesTest, RevealsAllItemsInOneFileManagerCall) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    ASSERT_TRUE(bus.startMock(fileManager, {fileManager, fileManagerPath, fileManager}));
    // The signature ass means a list of strings followed by one string: the item URIs and a
    // startup id. The method returns nothing.
    const QDBusMessage added = bus.addMockMethod(fileManager, fileManagerPath, QStringLiteral("ShowItems"),
                                                 QStringLiteral("ass"), QString(), QString());
    ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();

    OpenedUrls opened;
    DBusDesktopServices services(bus.address());
    // The items lie in different folders, yet must travel together in one call.
    const std::vector<std::filesystem::path> items{awkwardFolder + "/Job A", "/media/backup/Job A"};
    services.revealItems(items, {});
    ASSERT_TRUE(processEventsUntil([&] { return services.pendingRevealCount() == 0; }));

    const auto calls = bus.mockCalls(fileManager, fileManagerPath);
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].arguments.size(), 2);
    const auto uris = argumentAs<QStringList>(calls[0].arguments[0]);
    ASSERT_EQ(uris.size(), 2);
    for (int i = 0; i < uris.size(); ++i) {
        SCOPED_TRACE(i);
        // Strict mode refuses badly encoded text instead of repairing it. The folder name contains
        // # and ?, which would end the path if left raw, and the literal %20, which must be sent
        // as %2520 to come back unchanged.
        const QUrl uri(uris[i], QUrl::StrictMode);
        EXPECT_TRUE(uri.isValid()) << uris[i].toStdString();
        EXPECT_EQ(uri.toLocalFile().toStdString(), items[static_cast<std::size_t>(i)].string());
    }
    EXPECT_EQ(calls[0].arguments[1].toString(), "");
    EXPECT_TRUE(opened.urls.empty()) << "the file manager answered; no folder is opened besides";
}

// Whether the bus is missing, the service is missing or the call returns an error, the result must
// be the same: each containing folder opens once and no failure is reported.
TEST(DBusDesktopServicesTest, WithoutAFileManagerTheContainingFoldersOpen) {
    enum class Server { noBus, absent, failing };
    struct FallbackCase {
        const char* what;
        Server server;
    };
    const FallbackCase cases[] = {
        {"no session bus", Server::noBus},
        {"no file manager on the bus", Server::absent},
        {"the file manager fails", Server::failing},
    };
    for (const FallbackCase& row : cases) {
        SCOPED_TRACE(row.what);
        testsupport::OptionalBus bus(row.server != Server::noBus);
        ASSERT_TRUE(bus.isReady()) << "dbus-daemon did not start";
        const QString address = bus.address();
        if (row.server == Server::failing) {
            ASSERT_TRUE(bus->startMock(fileManager, {fileManager, fileManagerPath, fileManager}));
            bus->addMockMethod(fileManager, fileManagerPath, QStringLiteral("ShowItems"),
                               QStringLiteral("ass"), QString(),
                               QStringLiteral("raise dbus.exceptions.DBusException('no window', "
                                              "name='org.freedesktop.DBus.Error.Failed')"));
        }
        // Created anew for each row, so the list of opened folders starts empty.
        OpenedUrls opened;
        DBusDesktopServices services(address);
        bool failed = false;
        // Two folders on one drive share their parent, which opens once.
        services.revealItems({awkwardFolder + "/Job A", awkwardFolder + "/Job B/", "/media/backup/Job A"},
                             [&] { failed = true; });
        ASSERT_TRUE(processEventsUntil([&] { return services.pendingRevealCount() == 0; }));
        // Job B is given with a trailing slash. Taking the parent of that text as it stands would
        // yield Job B itself, so the slash must be dropped first for both jobs to share
        // awkwardFolder.
        EXPECT_EQ(opened.localPaths(), (std::vector<std::string>{awkwardFolder, "/media/backup"}));
        // Failures are reported through the event loop, so one more turn gives a wrongly queued
        // callback the chance to show up.
        QCoreApplication::processEvents();
        EXPECT_FALSE(failed) << "the folders opened";
    }
}

TEST(DBusDesktopServicesTest, WithNeitherAFileManagerNorAnOpenerTheRevealReportsItsFailure) {
    for (const bool hasBus : {false, true}) {
        SCOPED_TRACE(hasBus ? "no file manager on the bus" : "no session bus");
        testsupport::OptionalBus bus(hasBus);
        ASSERT_TRUE(bus.isReady()) << "dbus-daemon did not start";
        // This test program is no GUI application and has no handler: no folder can be opened.
        DBusDesktopServices services(bus.address());
        int failures = 0;
        services.revealItems({"/media/backup/Job A"}, [&] { ++failures; });
        // The callback must not run before revealItems returns, so a caller can finish its own
        // work before it hears of the failure.
        EXPECT_EQ(failures, 0) << "reported inside the call";
        EXPECT_TRUE(processEventsUntil([&] { return failures > 0; }));
        // A failure is reported once, even though both the file manager and the folder failed.
        EXPECT_EQ(failures, 1);
    }
}

} // namespace
} // namespace brimvale::platform

#include "DBusDesktopServicesTest.moc"
