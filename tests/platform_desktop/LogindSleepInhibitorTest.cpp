/*
 * Checks that the sleep inhibitor takes, keeps and gives up a logind lock, using a mock logind on
 * a private bus. A lock lasts as long as the file descriptor from logind's reply stays open, so
 * the tests compare what the inhibitor says about itself with the list the mock keeps. Taking the
 * lock gives its result at once, while letting go is noticed by the mock a little later and has to
 * be waited for.
 */
#include "platform/desktop/LogindSleepInhibitor.h"

#include "support/DBusDaemon.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace brimvale::platform {
namespace {

using testsupport::PrivateBus;
using testsupport::processEventsUntil;

using testsupport::Inhibitor;
using testsupport::logindInhibitors;

bool startLogind(PrivateBus& bus) {
    return bus.startMock("org.freedesktop.login1", {"--template", "logind"});
}

// In order: what is blocked, who asks, the reason shown, and the mode. The mode block holds sleep
// off outright, where delay would only postpone it.
const Inhibitor ours{"sleep:idle", "Brimvale", "Brimvale copy in progress", "block"};

TEST(LogindSleepInhibitorTest, HoldsOneIdleSleepBlockUntilReleased) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    ASSERT_TRUE(startLogind(bus)) << "the mock logind did not start";

    LogindSleepInhibitor inhibitor(bus.address());
    EXPECT_FALSE(inhibitor.isHeld());
    ASSERT_TRUE(inhibitor.acquire());
    EXPECT_TRUE(inhibitor.isHeld());
    // Still held once the reply that carried the descriptor is long gone.
    processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    // Comparing the whole list also shows that there is no second lock.
    EXPECT_EQ(logindInhibitors(bus), std::vector<Inhibitor>{ours});

    // A second request while held asks for nothing more.
    EXPECT_TRUE(inhibitor.acquire());
    EXPECT_EQ(logindInhibitors(bus), std::vector<Inhibitor>{ours});

    // logind lets go only when every copy of the descriptor is closed.
    inhibitor.release();
    EXPECT_FALSE(inhibitor.isHeld());
    // The mock learns of the closed descriptor in its own time, so its list is polled and not read
    // once.
    EXPECT_TRUE(processEventsUntil([&] { return logindInhibitors(bus).empty(); }))
        << "the inhibitor is still held";

    // Taken again after a release, and let go when its owner goes.
    {
        // No release is called on this one. Leaving the scope must be enough to close the
        // descriptor.
        LogindSleepInhibitor again(bus.address());
        ASSERT_TRUE(again.acquire());
        EXPECT_EQ(logindInhibitors(bus).size(), 1u);
    }
    EXPECT_TRUE(processEventsUntil([&] { return logindInhibitors(bus).empty(); }))
        << "destruction kept the inhibitor";
}

// A failed attempt must not be remembered: the same inhibitor has to succeed once logind is there.
TEST(LogindSleepInhibitorTest, WithoutLogindNothingIsHeldAndTheNextCallTriesAgain) {
    struct UnavailableCase {
        const char* what;
        bool bus;
    };
    const UnavailableCase cases[] = {
        {"no bus at all", false},
        {"a bus without logind", true},
    };
    for (const UnavailableCase& row : cases) {
        SCOPED_TRACE(row.what);
        testsupport::OptionalBus bus(row.bus);
        ASSERT_TRUE(bus.isReady()) << "dbus-daemon did not start";
        const QString address = bus.address();
        // Made before logind exists and kept through all attempts of the row, so the later success
        // cannot come from a fresh object.
        LogindSleepInhibitor inhibitor(address);
        EXPECT_FALSE(inhibitor.acquire());
        EXPECT_FALSE(inhibitor.isHeld());
        inhibitor.release(); // releasing nothing is harmless
        EXPECT_FALSE(inhibitor.acquire());

        // Only the row with a bus can go on, since logind needs one to appear on.
        if (bus) {
            ASSERT_TRUE(startLogind(*bus)) << "the mock logind did not start";
            EXPECT_TRUE(inhibitor.acquire()) << "logind appeared, the next call must take the assertion";
            EXPECT_EQ(logindInhibitors(*bus), std::vector<Inhibitor>{ours});
        }
    }
}

TEST(LogindSleepInhibitorTest, ARefusedInhibitIsNoAssertion) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    ASSERT_TRUE(bus.startMock(
        "org.freedesktop.login1",
        {"--system", "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager"}))
        << "the mock logind did not start";
    // The mock declares that it returns a descriptor, type h, but raises an error instead, so the
    // inhibitor gets a refusal from a service that is present.
    const QDBusMessage added =
        bus.addMockMethod("org.freedesktop.login1", "/org/freedesktop/login1", QStringLiteral("Inhibit"),
                          QStringLiteral("ssss"), QStringLiteral("h"),
                          QStringLiteral("raise dbus.exceptions.DBusException('Access denied', "
                                         "name='org.freedesktop.DBus.Error.AccessDenied')"));
    ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();

    LogindSleepInhibitor inhibitor(bus.address());
    EXPECT_FALSE(inhibitor.acquire());
    EXPECT_FALSE(inhibitor.isHeld());
    // One recorded call shows that the request reached logind and that a refusal is not retried
    // within the same acquire.
    EXPECT_EQ(bus.mockCalls("org.freedesktop.login1", "/org/freedesktop/login1").size(), 1u);
}

} // namespace
} // namespace brimvale::platform
