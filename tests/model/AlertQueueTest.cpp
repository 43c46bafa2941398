/*
 * Checks that alerts raised while one is on show are neither lost nor shown over it. Three actions
 * that must fail raise one alert each, and every dismissal brings up the next in the order raised.
 */
#include "ModelTestSupport.h"
#include "model/AppModel.h"
#include "support/DropFolder.h"

#include <gtest/gtest.h>

namespace brimvale {
namespace {

using testing::ModelFixture;

TEST(AlertQueue, AlertsRaisedWhileOneShowsWaitAndFollowInOrder) {
    ModelFixture fixture;
    AppModel model(fixture.environment());
    testsupport::dropFolder(model, DropRole::source, fixture.settingsDir / "gone-card");
    testsupport::dropFolder(model, DropRole::destination, fixture.settingsDir / "gone-ssd");
    model.inspectCopy();
    const std::vector<std::string> expected{"Dropped source does not exist.",
                                            "Dropped destination does not exist.",
                                            "Select a source folder or file first."};
    // Three were raised: the first is on show and does not count as pending.
    EXPECT_EQ(model.pendingAlerts().size(), 2u);
    for (const std::string& message : expected) {
        ASSERT_TRUE(model.isShowingAlert());
        EXPECT_EQ(model.alertMessage(), message);
        // Dismissing is what moves the queue on, so the next turn of the loop already sees the
        // following message.
        model.setShowingAlert(false);
    }
    EXPECT_FALSE(model.isShowingAlert());
    EXPECT_EQ(model.alertMessage(), expected.back()) << "the last message stays after dismissal";
    EXPECT_TRUE(model.pendingAlerts().empty());

    // With nothing showing, a new alert shows at once.
    testsupport::dropFolder(model, DropRole::source, fixture.settingsDir / "gone-again");
    EXPECT_TRUE(model.isShowingAlert());
    EXPECT_EQ(model.alertMessage(), "Dropped source does not exist.");
}

} // namespace
} // namespace brimvale
