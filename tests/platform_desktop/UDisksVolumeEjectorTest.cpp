/*
 * Runs the ejector against a mock udisks2 whose drives and block devices are described in JSON,
 * then compares both the outcome and the order of the calls that succeeded. The layout goes to the
 * mock when it starts, one ejection runs on the event loop, and the mock's own log is read back
 * afterwards. Further tests take away the bus or the service and expect a distinct error text for
 * each, and destroy an ejector before its answer to check that the callback stays silent.
 */
#include "platform/desktop/UDisksVolumeEjector.h"

#include "support/DBusDaemon.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace brimvale::platform {
namespace {

using testsupport::PrivateBus;
using testsupport::processEventsUntil;

const QString udisks = QStringLiteral("org.freedesktop.UDisks2");
const QString udisksPath = QStringLiteral("/org/freedesktop/UDisks2");

// Starts the udisks2 mock with the given drives and block devices (see udisks2_mock.py).
bool startUDisks(PrivateBus& bus, const nlohmann::json& layout) {
    // The whole layout travels as a single JSON argument with the keys "drives" and "blocks".
    return bus.startMock(udisks, {"--template", BRIMVALE_SOURCE_DIR "/tests/platform_desktop/udisks2_mock.py",
                                  "--parameters", QString::fromStdString(layout.dump())});
}

// The successful Unmount, Eject and PowerOff calls, in call order.
std::vector<std::string> events(PrivateBus& bus) {
    std::vector<std::string> result;
    const QDBusMessage reply = bus.call(udisks, udisksPath, "org.freedesktop.DBus.Mock", "Events");
    // With no arguments in the reply, value(0) gives an invalid variant and so an empty list,
    // where indexing would read out of range.
    for (const QString& event : reply.arguments().value(0).toStringList()) {
        result.push_back(event.toStdString());
    }
    return result;
}

// Runs one ejection and waits for its outcome; also checks that the outcome never arrives inside
// the call itself.
std::optional<EjectOutcome> eject(UDisksVolumeEjector& ejector, const std::filesystem::path& root) {
    // Stays empty if the wait ends without an outcome, so callers must check it before reading it.
    std::optional<EjectOutcome> outcome;
    // A count instead of a flag, so that a second delivery can be noticed.
    int deliveries = 0;
    ejector.unmountAndEject(root, [&](EjectOutcome result) {
        ++deliveries;
        outcome = std::move(result);
    });
    // Nothing has run the event loop yet, so any delivery counted here came from inside
    // unmountAndEject().
    EXPECT_EQ(deliveries, 0) << "the outcome must arrive later, on the event loop";
    processEventsUntil([&] { return deliveries > 0; });
    // The wait stops at the first delivery; one more turn gives a duplicate the chance to be
    // counted.
    QCoreApplication::processEvents();
    EXPECT_LE(deliveries, 1) << "one outcome per ejection";
    return outcome;
}

// The name is what blocks refer to and what appears in the event log, as in "Eject Reader". The
// text in ejectError is what the ejector is expected to pass on unchanged.
nlohmann::json drive(const std::string& name, bool ejectable, bool canPowerOff,
                     const std::string& ejectError = "") {
    return {
        {"name", name}, {"ejectable", ejectable}, {"canPowerOff", canPowerOff}, {"ejectError", ejectError}};
}

// driveName must equal the name of a drive in the same layout, or be empty for a device without
// one, such as a loop device. An empty list of mount points describes a partition that is not
// mounted.
nlohmann::json block(const std::string& name, const std::string& driveName,
                     std::vector<std::string> mountPoints, const std::string& unmountError = "") {
    return {
        {"name", name}, {"drive", driveName}, {"mountPoints", mountPoints}, {"unmountError", unmountError}};
}

// Outcomes built by a call rather than in place: GCC 12 at -O2 and above takes braced strings in an
// array of rows for maybe uninitialised.
EjectOutcome ejected() {
    return {true, ""};
}
EjectOutcome notEjected(std::string description) {
    return {false, std::move(description)};
}

TEST(UDisksVolumeEjectorTest, UnmountsEveryFilesystemOfTheDriveThenEjectsIt) {
    struct EjectCase {
        const char* what;
        nlohmann::json drives;
        nlohmann::json blocks;
        // The path given to the ejector. It may end in a slash: the second row asks for card + "/"
        // and must still find sdb1, which is mounted at card.
        std::string root;
        EjectOutcome expected;
        // Only successful calls are logged, so a refused unmount leaves this empty and a refused
        // eject leaves just the unmounts.
        std::vector<std::string> expectedEvents;
    };
    // The accent and the space must survive the JSON, the bus and the comparison of paths.
    const std::string card = "/media/wrangler/Mé CARD";
    // In the second row the root leads to sdb1 and from there to its drive, Reader. Of that
    // drive's partitions sdb2 goes first, because it is mounted inside sdb1 and would keep it
    // busy; sdb3 has no mount and is skipped, and sdc1 belongs to another drive. The first row
    // shows that Eject is preferred where PowerOff is possible too. In the loop row, two devices
    // that both lack a drive must not be taken for partitions of the same one.
    const EjectCase cases[] = {
        {"an ejectable card reader",
         nlohmann::json::array({drive("Reader", true, true)}),
         nlohmann::json::array({block("sdb1", "Reader", {card})}),
         card,
         ejected(),
         {"Unmount sdb1", "Eject Reader"}},
        {"every partition of the drive, a nested mount first, other drives left alone",
         nlohmann::json::array({drive("Reader", true, false), drive("Other", true, true)}),
         nlohmann::json::array({block("sdb1", "Reader", {card}),
                                block("sdb2", "Reader", {card + "/DCIM/inner"}), block("sdb3", "Reader", {}),
                                block("sdc1", "Other", {"/media/wrangler/OTHER"})}),
         card + "/",
         ejected(),
         {"Unmount sdb2", "Unmount sdb1", "Eject Reader"}},
        {"a drive that cannot eject is powered off",
         nlohmann::json::array({drive("Stick", false, true)}),
         nlohmann::json::array({block("sdd1", "Stick", {card})}),
         card,
         ejected(),
         {"Unmount sdd1", "PowerOff Stick"}},
        {"a drive that can neither eject nor power off is only unmounted",
         nlohmann::json::array({drive("Fixed", false, false)}),
         nlohmann::json::array({block("sde1", "Fixed", {card})}),
         card,
         ejected(),
         {"Unmount sde1"}},
        {"a loop device has no drive to eject",
         nlohmann::json::array(),
         nlohmann::json::array({block("loop0", "", {card}), block("loop1", "", {"/media/wrangler/LOOP1"})}),
         card,
         ejected(),
         {"Unmount loop0"}},
        {"an unmount refused stops before the eject",
         nlohmann::json::array({drive("Reader", true, true)}),
         nlohmann::json::array(
             {block("sdb1", "Reader", {card}, "Error unmounting /dev/sdb1: target is busy")}),
         card,
         notEjected("Error unmounting /dev/sdb1: target is busy"),
         {}},
        {"a failed eject is a failure although the unmount succeeded",
         nlohmann::json::array({drive("Reader", true, true, "Error ejecting /dev/sdb: medium is locked")}),
         nlohmann::json::array({block("sdb1", "Reader", {card})}),
         card,
         notEjected("Error ejecting /dev/sdb: medium is locked"),
         {"Unmount sdb1"}},
        {"no filesystem is mounted at the root; a longer name sharing its prefix does not count",
         nlohmann::json::array({drive("Reader", true, true)}),
         nlohmann::json::array({block("sdb1", "Reader", {card + " 2"})}),
         card,
         notEjected("No mounted disk was found at " + card + "."),
         {}},
    };
    for (const EjectCase& row : cases) {
        SCOPED_TRACE(row.what);
        // The mock's log lives as long as its bus, so a new one for each row keeps earlier events
        // out of the comparison.
        PrivateBus bus;
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
        ASSERT_TRUE(startUDisks(bus, {{"drives", row.drives}, {"blocks", row.blocks}}))
            << "the mock udisks2 did not start";
        UDisksVolumeEjector ejector(bus.address());
        const auto outcome = eject(ejector, row.root);
        ASSERT_TRUE(outcome.has_value()) << "no outcome arrived";
        EXPECT_EQ(outcome->success, row.expected.success);
        EXPECT_EQ(outcome->errorDescription, row.expected.errorDescription);
        // Compares order as well as content: nested mounts before outer ones, and the drive itself
        // last.
        EXPECT_EQ(events(bus), row.expectedEvents);
    }
}

// The error text tells the two causes apart: a bus that cannot be reached, and a bus on which
// nobody offers udisks2.
TEST(UDisksVolumeEjectorTest, WithoutUDisksTheFailureSaysWhy) {
    struct MissingCase {
        const char* what;
        bool bus;
        std::string expectedError;
    };
    const MissingCase cases[] = {
        {"no system bus", false, "The system bus is not available."},
        {"no udisks2 on the bus", true, "The disk service udisks2 is not available."},
    };
    for (const MissingCase& row : cases) {
        SCOPED_TRACE(row.what);
        testsupport::OptionalBus bus(row.bus);
        ASSERT_TRUE(bus.isReady()) << "dbus-daemon did not start";
        const QString address = bus.address();
        UDisksVolumeEjector ejector(address);
        const auto outcome = eject(ejector, "/media/wrangler/CARD");
        ASSERT_TRUE(outcome.has_value()) << "no outcome arrived";
        // The inner parentheses keep the macro from taking the comma between the braces as the
        // start of another argument.
        EXPECT_EQ(*outcome, (EjectOutcome{false, row.expectedError}));
    }
}

TEST(UDisksVolumeEjectorTest, AnEjectorDestroyedMidWayNeverAnswers) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    ASSERT_TRUE(startUDisks(
        bus, {{"drives", nlohmann::json::array({drive("Reader", true, true)})},
              {"blocks", nlohmann::json::array({block("sdb1", "Reader", {"/media/wrangler/CARD"})})}}));
    // Declared outside the inner block so that it outlives the ejector, and a late callback would
    // still write to a live variable.
    bool answered = false;
    {
        UDisksVolumeEjector ejector(bus.address());
        // The event loop does not run between this call and the end of the block, so the ejector
        // is destroyed with its outcome still undelivered.
        ejector.unmountAndEject("/media/wrangler/CARD", [&](EjectOutcome) { answered = true; });
    }
    // The condition is never true, so the loop runs for the full 300 ms and gives replies from the
    // mock time to arrive.
    processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(answered);
}

} // namespace
} // namespace brimvale::platform
