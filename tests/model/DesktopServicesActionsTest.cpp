/*
 * Runs a batch copy to a primary and a backup folder and checks that the file manager is then
 * asked to show both results. The request goes over a private D-Bus daemon to a mock under the
 * file manager's name, which has to be ready before the model gets the bus address. The reveal
 * setting is turned on before the batch starts, and the recorded calls are read afterwards.
 */
#include "model/DesktopServicesActions.h"

#include "BatchTestSupport.h"
#include "platform/desktop/DBusDesktopServices.h"
#include "support/DBusDaemon.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace brimvale::testing {
namespace {

using testsupport::argumentAs;
using testsupport::PrivateBus;

// Used both as the bus name and as the interface name.
const QString fileManager = QStringLiteral("org.freedesktop.FileManager1");
const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

class DesktopServicesActionsTest : public BatchFixture {};

TEST_F(DesktopServicesActionsTest, CopiedFoldersAreShownInTheFileManagerAfterTheCopy) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    ASSERT_TRUE(bus.startMock(fileManager, {fileManager, fileManagerPath, fileManager}));
    // The signature means a list of strings followed by one string; the list holds the URIs read
    // below.
    const QDBusMessage added = bus.addMockMethod(fileManager, fileManagerPath, QStringLiteral("ShowItems"),
                                                 QStringLiteral("ass"), QString(), QString());
    ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();
    makeModel([&](AppModel::Environment& env) {
        env.desktop = std::make_shared<DesktopServicesActions>(
            std::make_shared<platform::DBusDesktopServices>(bus.address()));
    });
    model->setRevealDestinationAfterCopy(true);
    // The space, the accent and the "#" must be escaped in a file URI. A bare "#" would start a
    // fragment, and the path read back would end before it.
    BatchJob* job = addJob(makeCardOfSize("Día 1 #A", 2, 100), disk.makeFolder("primary"),
                           disk.makeFolder("backup"), "Día 1");
    ASSERT_TRUE(job);
    model->startBatch();
    ASSERT_TRUE(waitForBatchEnd());
    ASSERT_EQ(job->status(), BatchJobStatus::done) << job->detailText();

    std::vector<std::filesystem::path> shown;
    // The call may be recorded after the batch has ended, so the mock is asked repeatedly while
    // events are processed.
    ASSERT_TRUE(processEventsUntil([&] {
        for (const auto& call : bus.mockCalls(fileManager, fileManagerPath)) {
            if (call.method == "ShowItems") {
                for (const QString& uri : argumentAs<QStringList>(call.arguments.value(0))) {
                    shown.emplace_back(QUrl(uri).toLocalFile().toStdString());
                }
                return true;
            }
        }
        return false;
    }));
    // Reading stops at the first ShowItems call, so both folders have to come in that one call,
    // the primary first.
    EXPECT_EQ(shown,
              (std::vector<std::filesystem::path>{*job->resultFolderURL(), *job->backupResultFolderURL()}));
}

} // namespace
} // namespace brimvale::testing
