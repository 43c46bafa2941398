#include "app/BrimvaleApp.h"
#include "support/FakeSettingsPortal.h"
#include "ui/MotionPreference.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace brimvale {
namespace {

using testsupport::PrivateBus;

// A desktop whose settings portal says whether animations are on.
QString animationsSetting(bool enabled) {
    return QStringLiteral(
               "'org.gnome.desktop.interface/enable-animations': dbus.Boolean(%1, variant_level=2)")
        .arg(enabled ? QStringLiteral("True") : QStringLiteral("False"));
}

TEST(DesktopMotion, TheApplicationTakesReduceMotionFromTheDesktop) {
    testing::ModelOnTempFolders fixture;
    BrimvaleApp app(fixture.environment());
    ASSERT_FALSE(reduceMotion());

    PrivateBus still;
    ASSERT_TRUE(still.isRunning()) << "dbus-daemon did not start";
    ASSERT_TRUE(testsupport::startSettingsPortal(still, animationsSetting(false)));
    app.followDesktopMotionSetting(still.address());
    EXPECT_TRUE(testing::processEventsUntil([] { return reduceMotion(); }, std::chrono::seconds(20)));

    // A desktop without the portal: motion is on again.
    app.followDesktopMotionSetting(testsupport::noBusAddress);
    EXPECT_FALSE(reduceMotion());
    setReduceMotion(false);
}

} // namespace
} // namespace brimvale
