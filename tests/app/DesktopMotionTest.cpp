/*
 * Follows the desktop's animation setting from a settings portal on a private bus to the program's
 * reduce-motion flag and on to the opening of a queue row. followDesktopMotionSetting takes a bus
 * address, and the tests then run the event loop until reduceMotion() shows the portal's answer.
 * The flag is reached through free functions and does not belong to one application object, so
 * each test sets it back to false at its end. The second test needs the flag set before the window
 * opens, and the portal changed only after the still row was measured.
 */
#include "app/BrimvaleApp.h"
#include "support/AddToBatch.h"
#include "support/DropFolder.h"
#include "support/FakeSettingsPortal.h"
#include "support/SteppedAnimationClock.h"
#include "ui/UiTestSupport.h"
#include "ui/look/CapsuleButton.h"
#include "ui/look/MotionPreference.h"
#include "ui/look/RevealFrame.h"
#include "ui/queue/BatchJobRowView.h"
#include "ui/queue/QueueSection.h"

#include <QMainWindow>
#include <QPointer>
#include <gtest/gtest.h>

namespace brimvale {
namespace {

using testsupport::PrivateBus;

// A desktop whose settings portal says whether animations are on.
QString animationsSetting(bool enabled) {
    // The value is handed over as Python source, hence the capitals: for false, %1 gives
    // dbus.Boolean(False, variant_level=2).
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
    // No events are processed in between, so the call itself has to drop the still desktop's value
    // before it returns.
    EXPECT_FALSE(reduceMotion());
    setReduceMotion(false);
}

// The desktop's setting reaches the main window: with animations off a row opens at once, and once
// the desktop turns them on while the application runs, it opens through the heights in between.
TEST(DesktopMotion, TheMainWindowMovesOnlyWhileTheDesktopAnimates) {
    testsupport::SteppedAnimationClock clock;
    testing::ModelOnTempFolders fixture;
    BrimvaleApp app(fixture.environment());
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    ASSERT_TRUE(testsupport::startSettingsPortal(bus, animationsSetting(false)));
    app.followDesktopMotionSetting(bus.address());
    ASSERT_TRUE(testing::processEventsUntil([] { return reduceMotion(); }, std::chrono::seconds(20)));

    QPointer<QMainWindow> window = app.openMainWindow();
    ASSERT_TRUE(window);
    window->resize(1180, 900);
    window->show();
    fixture.disk.makeFile("CARD_DESKTOP/DCIM/C0.MOV", 64 * 1024);
    AppModel& model = app.model();
    testsupport::dropFolder(model, DropRole::source, fixture.disk.path() / "CARD_DESKTOP");
    testsupport::dropFolder(model, DropRole::destination, fixture.disk.makeFolder("SSD_DESKTOP"));
    model.setFolderNameInput("CAM1");
    testsupport::addToBatch(model);
    QueueSection* queue = contentViewOf(window)->queueSection();
    ASSERT_TRUE(testing::processEventsUntil([&] { return queue->rows().size() == 1; }));
    // The job's first clip, found in the background, adds to its details.
    ASSERT_TRUE(
        testing::processEventsUntil([&] { return model.jobs().front()->sourceClipName().has_value(); }));
    testing::drainEvents();
    EXPECT_EQ(MotionAnimation::runningCount(), 0) << "the queue came in with motion";
    BatchJobRowView* row = queue->rows().front();
    const int closed = row->height();

    // The queue's nested layouts take a few turns of the event loop to settle.
    const auto settledHeight = [row] {
        // A row whose height depends on its width has to be measured with heightForWidth at its
        // present width. When the wait runs out, the height reached so far is returned for the
        // caller to compare.
        testing::processEventsUntil([row] {
            return row->height() ==
                   (row->hasHeightForWidth() ? row->heightForWidth(row->width()) : row->sizeHint().height());
        });
        return row->height();
    };
    // With motion reduced the click must start no animation at all, so the count is read before
    // any event is processed.
    row->expandButton()->click();
    EXPECT_EQ(MotionAnimation::runningCount(), 0);
    EXPECT_EQ(row->expansionFrame()->motion()->duration(), 0);
    const int open = settledHeight();
    EXPECT_GT(open, closed);
    row->expandButton()->click();
    EXPECT_EQ(settledHeight(), closed);

    ASSERT_TRUE(testsupport::changeUntil(bus, QStringLiteral("org.gnome.desktop.interface"),
                                         QStringLiteral("enable-animations"), true,
                                         [] { return !reduceMotion(); }));
    row->expandButton()->click();
    EXPECT_GT(row->expansionFrame()->motion()->duration(), 0);
    // A jump from closed straight to open has no height between the two, so the samples taken on
    // the way tell real motion from a late change.
    const std::vector<double> heights = testing::motionSamples([row] { return row->height(); });
    EXPECT_EQ(settledHeight(), open);
    EXPECT_TRUE(testing::passesBetween(heights, closed, open)) << "the row jumps open";

    delete window.data();
    setReduceMotion(false);
}

} // namespace
} // namespace brimvale
