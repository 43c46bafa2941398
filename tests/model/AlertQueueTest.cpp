#include "ModelTestSupport.h"
#include "model/AppModel.h"

#include <gtest/gtest.h>

namespace brimvale {
namespace {

using testing::ModelFixture;

TEST(AlertQueue, AlertsRaisedWhileOneShowsWaitAndFollowInOrder) {
    ModelFixture fixture;
    AppModel model(fixture.environment());
    model.setSourceFolder(fixture.settingsDir / "gone-card");
    model.setDestinationFolder(fixture.settingsDir / "gone-ssd");
    model.inspectCopy();
    const std::vector<std::string> expected{"Dropped source does not exist.",
                                            "Dropped destination does not exist.",
                                            "Select a source folder or file first."};
    EXPECT_EQ(model.pendingAlerts().size(), 2u);
    for (const std::string& message : expected) {
        ASSERT_TRUE(model.isShowingAlert());
        EXPECT_EQ(model.alertMessage(), message);
        model.setShowingAlert(false);
    }
    EXPECT_FALSE(model.isShowingAlert());
    EXPECT_EQ(model.alertMessage(), expected.back()) << "the last message stays after dismissal";
    EXPECT_TRUE(model.pendingAlerts().empty());

    // With nothing showing, a new alert shows at once.
    model.setSourceFolder(fixture.settingsDir / "gone-again");
    EXPECT_TRUE(model.isShowingAlert());
    EXPECT_EQ(model.alertMessage(), "Dropped source does not exist.");
}

} // namespace
} // namespace brimvale
