/*
 * Drives the chooser against a mock portal on a private bus and checks both directions: the
 * OpenFile call it sends, and the outcome it makes of the Response signal that comes back. Each
 * case opens the chooser with a callback that fills an optional answer, runs the event loop until
 * the mock has recorded the call, and then emits Response at the request path derived from that
 * call's handle_token. A second test takes away the bus, the portal or its file chooser interface
 * and expects the unavailable outcome, which must also come from the event loop and not from
 * inside open().
 */
#include "platform/desktop/PortalFolderChooser.h"

#include "support/DBusDaemon.h"

#include <QDBusArgument>
#include <QStringList>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>

namespace brimvale::platform {
namespace {

using testsupport::PrivateBus;
using testsupport::processEventsUntil;
using Outcome = PortalFolderChooser::Outcome;

const QString chooserPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString chooserPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString chooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");

// The portal's FileChooser, played by python-dbusmock: OpenFile makes a request object, as the portal
// does, and answers its path; the test then answers for the user through the request's Response.
bool startChooserPortal(PrivateBus& bus) {
    // OpenFile is added to the running mock, so a failed start returns before anything is asked of
    // it.
    if (!bus.startMock(chooserPortal, {chooserPortal, chooserPortalPath, chooserInterface})) {
        return false;
    }
    // The signature makes args[2] the options map. A handle_token of "t1" yields the path ending
    // in request/test/t1, and the object is added there before the path is returned, so the test
    // can emit Response from it. An error reply instead of a normal one makes the whole start
    // fail.
    return bus.addMockMethod(chooserPortal, chooserPortalPath, QStringLiteral("OpenFile"),
                             QStringLiteral("ssa{sv}"), QStringLiteral("o"),
                             QStringLiteral("path = '/org/freedesktop/portal/desktop/request/test/' + "
                                            "args[2]['handle_token']\n"
                                            "self.AddObject(path, 'org.freedesktop.portal.Request', {}, [])\n"
                                            "ret = dbus.ObjectPath(path)\n"))
               .type() == QDBusMessage::ReplyMessage;
}

// What the callback was given. The tests keep it in an optional, so "not called yet" cannot be
// confused with the default outcome.
struct Answer {
    Outcome outcome = Outcome::unavailable;
    std::filesystem::path folder;
};

TEST(PortalFolderChooserTest, AsksThePortalForOneFolderAndTakesItsAnswer) {
    struct Case {
        const char* what;
        uint code;
        QStringList uris;
        Outcome outcome;
        std::filesystem::path folder;
    };
    // Code 0 alone does not mean chosen: the URI must also name a local folder, so the sftp row
    // expects cancelled and an empty path. In the first row the escape is decoded, "CARD%201"
    // becoming "CARD 1".
    const Case cases[] = {
        {"a folder chosen",
         0,
         {QStringLiteral("file:///media/u/CARD%201/DCIM")},
         Outcome::chosen,
         "/media/u/CARD 1/DCIM"},
        {"cancelled", 1, {}, Outcome::cancelled, {}},
        {"ended otherwise", 2, {}, Outcome::cancelled, {}},
        {"chosen, but no local folder", 0, {QStringLiteral("sftp://host/folder")}, Outcome::cancelled, {}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.what);
        // A new bus for each case keeps the recorded calls apart, so the first one read below
        // belongs to this case.
        PrivateBus bus;
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
        ASSERT_TRUE(startChooserPortal(bus)) << "the fake portal did not start";
        PortalFolderChooser chooser(bus.address());
        std::optional<Answer> answer;
        chooser.open({QStringLiteral("x11:2a"), QStringLiteral("Choose a folder"),
                      QStringLiteral("Select Source"), "/media/u"},
                     [&](Outcome outcome, std::filesystem::path folder) {
                         answer = Answer{outcome, folder};
                     });
        // No events have been processed since open(), so this catches a callback run inside the
        // call itself.
        EXPECT_FALSE(answer) << "answered before the portal did";
        // Must be an assertion: front() on an empty list of calls would be undefined.
        ASSERT_TRUE(
            processEventsUntil([&] { return !bus.mockCalls(chooserPortal, chooserPortalPath).empty(); },
                               std::chrono::seconds(20)));
        const testsupport::MockCall call = bus.mockCalls(chooserPortal, chooserPortalPath).front();
        ASSERT_EQ(call.method, QStringLiteral("OpenFile"));
        ASSERT_EQ(call.arguments.size(), 3);
        EXPECT_EQ(call.arguments[0].toString(), QStringLiteral("x11:2a"));
        EXPECT_EQ(call.arguments[1].toString(), QStringLiteral("Choose a folder"));
        const auto options = testsupport::argumentAs<QVariantMap>(call.arguments[2]);
        EXPECT_TRUE(options.value(QStringLiteral("directory")).toBool());
        EXPECT_EQ(options.value(QStringLiteral("accept_label")).toString(), QStringLiteral("Select Source"));
        // The folder travels as bytes with a closing NUL: 8 characters of "/media/u" plus 1 make
        // 9. The explicit length keeps that NUL, which a QByteArray made from the plain C string
        // would drop.
        EXPECT_EQ(options.value(QStringLiteral("current_folder")).toByteArray(), QByteArray("/media/u\0", 9));
        // Built by the same rule as in the mock's OpenFile code. If the two differ, EmitSignal
        // finds no object at this path.
        const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/test/") +
                               options.value(QStringLiteral("handle_token")).toString();
        // The chooser listens at the request's path once the call's reply arrives: answer until it hears.
        for (int attempt = 0; attempt < 40 && !answer; ++attempt) {
            const QDBusMessage emitted =
                bus.call(chooserPortal, handle, QStringLiteral("org.freedesktop.DBus.Mock"),
                         QStringLiteral("EmitSignal"),
                         {QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                          QStringLiteral("ua{sv}"),
                          QVariantList{entry.code, QVariantMap{{QStringLiteral("uris"), entry.uris}}}});
            ASSERT_EQ(emitted.type(), QDBusMessage::ReplyMessage) << emitted.errorMessage().toStdString();
            // Each signal gets up to 500 ms to be heard before it is sent again, so 40 attempts
            // last about 20 seconds at most.
            processEventsUntil([&] { return answer.has_value(); }, std::chrono::milliseconds(500));
        }
        ASSERT_TRUE(answer) << "the portal's answer was not taken";
        EXPECT_EQ(answer->outcome, entry.outcome);
        EXPECT_EQ(answer->folder, entry.folder);
    }
}

// Each row fails one step later than the one before: no bus to connect to, then no owner of the
// portal's name, then an owner that lacks the FileChooser interface.
TEST(PortalFolderChooserTest, IsUnavailableWhereNoPortalChoosesFiles) {
    struct Case {
        const char* what;
        bool bus;
        bool portal;
    };
    const Case cases[] = {
        {"no session bus", false, false},
        {"no portal on the bus", true, false},
        {"a portal without a file chooser", true, true},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.what);
        testsupport::OptionalBus bus(entry.bus);
        ASSERT_TRUE(bus.isReady());
        if (entry.portal) {
            ASSERT_TRUE(bus->startMock(chooserPortal, {chooserPortal, chooserPortalPath,
                                                       QStringLiteral("org.freedesktop.portal.Settings")}));
        }
        PortalFolderChooser chooser(bus.address());
        std::optional<Answer> answer;
        chooser.open({{}, QStringLiteral("Choose"), QStringLiteral("Choose"), {}},
                     [&](Outcome outcome, std::filesystem::path folder) {
                         answer = Answer{outcome, folder};
                     });
        // Even with no bus to ask, the answer may not come from inside open().
        EXPECT_FALSE(answer);
        ASSERT_TRUE(processEventsUntil([&] { return answer.has_value(); }, std::chrono::seconds(20)));
        EXPECT_EQ(answer->outcome, Outcome::unavailable);
    }
}

} // namespace
} // namespace brimvale::platform
