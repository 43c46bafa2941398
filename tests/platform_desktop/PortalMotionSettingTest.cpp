/*
 * Checks how the motion setting turns GNOME's enable-animations and KDE's AnimationDurationFactor,
 * read from a mock settings portal, into one reduceMotion() flag and its change signal. The first
 * test covers the values found at the start, the second covers changes sent while the setting is
 * alive and an address without a bus. Motion is kept by default, so where nothing should change
 * the tests first wait until the portal has recorded two calls; otherwise they would pass before
 * anything was asked.
 */
#include "platform/desktop/PortalMotionSetting.h"

#include "support/FakeSettingsPortal.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace brimvale::platform {
namespace {

using testsupport::PrivateBus;
using testsupport::processEventsUntil;

using testsupport::changeUntil;
using testsupport::emitSettingChanged;
using testsupport::startSettingsPortal;

const QString portal = testsupport::settingsPortal;
const QString portalPath = testsupport::settingsPortalPath;
// The part before the slash in the mock's "namespace/key" entries; change signals take the
// namespace and the key separately.
const QString gnome = QStringLiteral("org.gnome.desktop.interface");
const QString kde = QStringLiteral("org.kde.kdeglobals.KDE");

TEST(PortalMotionSettingTest, ReducesMotionWhenTheDesktopTurnsAnimationsOff) {
    struct Case {
        const char* desktop;
        // Entries of a Python dict for the mock, where variant_level=2 wraps the value in two
        // variants.
        const char* values;
        bool reduce;
    };
    // The two desktops use different scales: GNOME's False and KDE's 0.0 both reduce motion, while
    // a factor of 0.5 still animates and so does not.
    const Case cases[] = {
        {"GNOME, animations off",
         "'org.gnome.desktop.interface/enable-animations': dbus.Boolean(False, variant_level=2)", true},
        {"GNOME, animations on",
         "'org.gnome.desktop.interface/enable-animations': dbus.Boolean(True, variant_level=2)", false},
        {"KDE, animation speed 0",
         "'org.kde.kdeglobals.KDE/AnimationDurationFactor': dbus.Double(0.0, variant_level=2)", true},
        {"KDE, animation speed 0.5",
         "'org.kde.kdeglobals.KDE/AnimationDurationFactor': dbus.Double(0.5, variant_level=2)", false},
        {"a portal that knows neither setting", "", false},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.desktop);
        PrivateBus bus;
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
        ASSERT_TRUE(startSettingsPortal(bus, QString::fromLatin1(entry.values)))
            << "the fake portal did not start";
        PortalMotionSetting setting(bus.address());
        std::vector<bool> changes;
        // Connected after construction, so the single true expected below requires that the
        // constructor does not report the value itself.
        QObject::connect(&setting, &PortalMotionSetting::reduceMotionChanged,
                         [&](bool reduce) { changes.push_back(reduce); });
        if (entry.reduce) {
            EXPECT_TRUE(processEventsUntil([&] { return setting.reduceMotion(); }, std::chrono::seconds(20)));
            // Exactly one signal: a repeat of the same value would make the list longer.
            EXPECT_EQ(changes, std::vector<bool>{true});
        } else {
            // Waiting for reduceMotion() to be false would succeed at once, since false is also
            // the value before any answer.
            ASSERT_TRUE(processEventsUntil([&] { return bus.mockCalls(portal, portalPath).size() >= 2; },
                                           std::chrono::seconds(20)));
            // The answers to the two calls already recorded arrive with the next turns of the loop.
            testsupport::drainPostedEvents(5);
            EXPECT_FALSE(setting.reduceMotion());
            EXPECT_TRUE(changes.empty());
        }
    }
}

TEST(PortalMotionSettingTest, FollowsTheDesktopWhileRunningAndKeepsMotionWithoutAPortal) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    ASSERT_TRUE(startSettingsPortal(bus, QStringLiteral("'org.gnome.desktop.interface/enable-animations': "
                                                        "dbus.Boolean(True, variant_level=2)")));
    PortalMotionSetting setting(bus.address());
    std::vector<bool> changes;
    QObject::connect(&setting, &PortalMotionSetting::reduceMotionChanged,
                     [&](bool reduce) { changes.push_back(reduce); });
    // Ensures that the setting has asked the portal before the first change is sent.
    ASSERT_TRUE(processEventsUntil([&] { return bus.mockCalls(portal, portalPath).size() >= 2; },
                                   std::chrono::seconds(20)));
    ASSERT_TRUE(changeUntil(bus, gnome, QStringLiteral("enable-animations"), false,
                            [&] { return setting.reduceMotion(); }));
    ASSERT_TRUE(changeUntil(bus, gnome, QStringLiteral("enable-animations"), true,
                            [&] { return !setting.reduceMotion(); }));
    // Other settings change nothing; KDE's speed factor 0 turns motion off too.
    emitSettingChanged(bus, gnome, QStringLiteral("cursor-size"), 48);
    // GNOME's animations are on again at this point, so KDE's factor alone must be enough to
    // reduce motion.
    ASSERT_TRUE(changeUntil(bus, kde, QStringLiteral("AnimationDurationFactor"), 0.0,
                            [&] { return setting.reduceMotion(); }));
    // One entry for each real switch: GNOME off, GNOME on, KDE 0. The cursor-size change and the
    // starting value must add none. The extra parentheses keep the macro from splitting the list
    // at its commas.
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));

    // No bus, no portal: motion stays on.
    PortalMotionSetting alone(testsupport::noBusAddress);
    // Lets work queued by the constructor run, so the check is not made on an untouched object.
    testsupport::drainPostedEvents(5);
    EXPECT_FALSE(alone.reduceMotion());
}

} // namespace
} // namespace brimvale::platform
