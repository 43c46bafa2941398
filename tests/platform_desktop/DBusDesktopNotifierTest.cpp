/*
 * Checks the desktop notifier against a private message bus with a mock notification server, so
 * nothing reaches the real desktop. A post returns its identifier at once and its outcome arrives
 * later through the event loop, so each test waits until no post is pending before it looks at
 * results. Success is read from the calls the mock recorded. Failure is read from standard output,
 * where the notifier prints one error line.
 */
#include "platform/desktop/DBusDesktopNotifier.h"

#include "support/DBusDaemon.h"

#include <QRegularExpression>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>

namespace brimvale::platform {
namespace {

using testsupport::argumentAs;
using testsupport::PrivateBus;
using testsupport::processEventsUntil;

const QString notifications = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// Runs the event loop until every post has been settled, by a reply or by an error. The notifier
// needs the loop to run, so sleeping here would not do.
bool answered(const DBusDesktopNotifier& notifier) {
    return processEventsUntil([&] { return notifier.pendingPostCount() == 0; });
}

TEST(DBusDesktopNotifierTest, PostsTheMessageUnderTheApplicationsTitle) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    ASSERT_TRUE(bus.startMock(notifications, {"--template", "notification_daemon"}))
        << "the mock notification server did not start";

    DBusDesktopNotifier notifier(bus.address());
    ::testing::internal::CaptureStdout();
    const std::string first = notifier.post("Batch complete (1 failed).");
    const std::string second = notifier.post("Batch stopped. 2 task(s) waiting for original drives.");
    // Waiting must come before the capture ends, or an error line printed late would be missed.
    ASSERT_TRUE(answered(notifier));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "a delivered post prints nothing";

    const QRegularExpression identifierForm(
        "^brimvale\\.batch\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    // The dots are escaped and both ends anchored, so the identifier must be exactly the prefix
    // and an uppercase UUID.
    EXPECT_TRUE(identifierForm.match(QString::fromStdString(first)).hasMatch()) << first;
    EXPECT_NE(first, second) << "every post needs a fresh identifier so none replaces another";

    const auto calls = bus.mockCalls(notifications, notificationsPath);
    ASSERT_EQ(calls.size(), 2u);
    // The mock lists its calls in the order they came, so each row pairs a text with the
    // identifier its own post returned.
    const std::pair<std::string, std::string> expected[] = {
        {"Batch complete (1 failed).", first},
        {"Batch stopped. 2 task(s) waiting for original drives.", second},
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& call = calls[i];
        ASSERT_EQ(call.method, "Notify");
        // Notify takes the application name, the id to replace, an icon, the summary, the body,
        // actions, hints and a timeout, in that order. The indexes below follow it.
        ASSERT_EQ(call.arguments.size(), 8);
        EXPECT_EQ(call.arguments[0].toString(), "Brimvale");
        EXPECT_EQ(call.arguments[1].toUInt(), 0u) << "replaces no earlier notification";
        EXPECT_EQ(call.arguments[3].toString(), "Brimvale");
        EXPECT_EQ(call.arguments[4].toString().toStdString(), expected[i].first);
        EXPECT_TRUE(argumentAs<QStringList>(call.arguments[5]).isEmpty());
        const auto hints = argumentAs<QVariantMap>(call.arguments[6]);
        EXPECT_EQ(hints.value("sound-name").toString(), "message-new-instant");
        EXPECT_EQ(hints.value("suppress-sound").toBool(), false);
        // The identifier handed to the caller travels as a hint, which ties a recorded call to its
        // post.
        EXPECT_EQ(hints.value("x-brimvale-id").toString().toStdString(), expected[i].second);
        // A timeout of -1 leaves it to the server how long the notification stays.
        EXPECT_EQ(call.arguments[7].toInt(), -1);
    }
}

// Runs the same post against three kinds of failure. In each the post must still settle, and the
// reason must appear on a single line.
TEST(DBusDesktopNotifierTest, AFailedPostPrintsOneErrorLine) {
    enum class Server { noBus, absent, refusing };
    struct FailureCase {
        const char* what;
        Server server;
        std::optional<std::string> exactLine; // when the error's text is ours to predict
    };
    const FailureCase cases[] = {
        {"no bus at all", Server::noBus, std::nullopt},
        {"nobody serves notifications", Server::absent, std::nullopt},
        {"the server refuses", Server::refusing,
         "Notification error: Notifications are disabled for Brimvale\n"},
    };
    for (const FailureCase& row : cases) {
        SCOPED_TRACE(row.what);
        // Built without a bus for the first row. It still reports ready and still gives an
        // address, so the steps below need no special case.
        testsupport::OptionalBus bus(row.server != Server::noBus);
        ASSERT_TRUE(bus.isReady()) << "dbus-daemon did not start";
        const QString address = bus.address();
        if (row.server == Server::refusing) {
            // The three arguments are the bus name, the object path and the interface that the
            // mock serves.
            ASSERT_TRUE(bus->startMock(notifications, {notifications, notificationsPath, notifications}));
            const QDBusMessage added = bus->addMockMethod(
                notifications, notificationsPath, QStringLiteral("Notify"), QStringLiteral("susssasa{sv}i"),
                QStringLiteral("u"),
                QStringLiteral(
                    "raise dbus.exceptions.DBusException('Notifications are disabled for Brimvale', "
                    "name='org.freedesktop.Notifications.Error.Denied')"));
            // Without this check a mock that never got its method would also fail the post, but
            // with a different error.
            ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();
        }

        DBusDesktopNotifier notifier(address);
        ::testing::internal::CaptureStdout();
        notifier.post("Batch complete.");
        const bool done = answered(notifier);
        // The output is fetched before the assertion on done, because a failed assertion leaves
        // the test at once and would leave standard output captured.
        const std::string output = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(done);
        if (row.exactLine) {
            EXPECT_EQ(output, *row.exactLine);
        } else {
            const std::string prefix = "Notification error: ";
            // With a start position of 0, rfind can only match at the very beginning, so this
            // tests for a prefix.
            EXPECT_EQ(output.rfind(prefix, 0), 0u) << output;
            // The extra 1 is the closing newline. The prefix has 20 characters, so a line with any
            // description has at least 22.
            EXPECT_GT(output.size(), prefix.size() + 1) << "the error's description is missing";
            // The first newline must also be the last character, which rules out a second line and
            // a missing line end.
            EXPECT_EQ(output.find('\n'), output.size() - 1) << "exactly one line: " << output;
        }
    }
}

} // namespace
} // namespace brimvale::platform
