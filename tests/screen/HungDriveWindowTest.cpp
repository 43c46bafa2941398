// The real window over a card whose drive hangs in a call on the run's own thread: Stop shows the job
// stopped, and quitting closes the window, each within 5 s while the call still hangs.
#include "ScreenTestSupport.h"
#include "app/BrimvaleApp.h"
#include "model/BatchJob.h"
#include "platform/DriveClaim.h"
#include "support/AddToBatch.h"
#include "support/DropFolder.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/FuseMount.h"
#include "support/TempDir.h"
#include "ui/queue/BatchJobRowView.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace brimvale {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using testsupport::processEventsUntil;

// Puts the whole application over a FUSE mount whose script is told to stall the open of LONG.MOV,
// and starts a batch copying from it. SetUp returns only once the script's log shows a stalled
// call, so each test body begins with the run already stuck. The log and the release file are the
// only channels to the script: tests read the first, and TearDown writes the second to let the
// call go.
class HungDriveWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = testsupport::fuseUnavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        // A clip over 4 MiB is opened on the run's own thread.
        testsupport::writeFile(card / "DCIM/A001.JPG", testsupport::patternBytes(5000));
        // 5 MiB is 5242880 bytes, past the 4 MiB (4194304) mark, while the 5000-byte photo stays
        // below it. Shrinking this clip under the mark would move its open off the run's thread.
        testsupport::writeFile(card / "DCIM/LONG.MOV", testsupport::patternBytes(5 * 1024 * 1024));
        mount.emplace("hanging_fs.py", card, disk / "mounted",
                      std::vector<std::string>{log.native(), release.native(), "open:LONG.MOV"});
        ASSERT_TRUE(mount->mounted());
        app = std::make_unique<BrimvaleApp>(
            testing::screenEnvironment(disk.path(), std::make_shared<testing::ScriptedFolderPicker>()));
        window = app->openMainWindow();
        ASSERT_TRUE(window);
        window->show();
        AppModel& model = app->model();
        // The source is the mount point, not the card folder behind it; reading the folder
        // directly would bypass the script and nothing would hang.
        model.setSelectedSourceURL(mount->mountPoint());
        testsupport::dropFolder(model, DropRole::destination, disk.makeFolder("primary"));
        model.setFolderNameInput("DAY1");
        testsupport::addToBatch(model);
        ASSERT_EQ(model.jobs().size(), 1u) << model.alertMessage();
        model.startBatch();
        ASSERT_TRUE(processEventsUntil(
            [&] { return testsupport::linesStarting(testsupport::readFileOrEmpty(log), "stalled") > 0; },
            std::chrono::seconds(60)))
            << "no open hung";
    }
    // Runs after a skipped or failed SetUp too, so app and mount may be empty here. The release
    // file comes first, letting the hung call return before the mount goes.
    void TearDown() override {
        testsupport::writeFile(release, "go");
        app.reset();
        // The stopped run's thread writes its last into the scratch folder once the drive answers.
        processEventsUntil([] { return platform::DriveClaim::heldReleasedClaims() == 0; },
                           std::chrono::seconds(60));
        mount.reset();
    }

    std::optional<QString> badge() const {
        const QList<BatchJobRowView*> rows =
            window ? window->findChildren<BatchJobRowView*>() : QList<BatchJobRowView*>();
        // No window, no row or several rows all give nullopt, which never equals a badge word.
        return rows.size() == 1 ? std::optional(rows.front()->badgeWord()) : std::nullopt;
    }

    // Declared first because the paths below are built from it, and so destroyed last.
    testsupport::TempDir disk;
    const fs::path card = disk / "card";
    const fs::path log = disk / "calls.log";
    const fs::path release = disk / "release";
    std::optional<testsupport::FuseMount> mount;
    std::unique_ptr<BrimvaleApp> app;
    QPointer<QMainWindow> window;
};

TEST_F(HungDriveWindow, StopShowsTheJobStoppedWithinSeconds) {
    ASSERT_TRUE(badge());
    ASSERT_NE(*badge(), QStringLiteral("Stopped"));
    // Taken before stopBatch so that time blocked inside it counts. With 3 s there and 3 s until
    // the badge changes, the 5 s wait below passes but took is 6000 ms and fails.
    const auto stoppedAt = SteadyClock::now();
    app->model().stopBatch();
    EXPECT_TRUE(
        processEventsUntil([&] { return badge() == QStringLiteral("Stopped"); }, std::chrono::seconds(5)))
        << (badge() ? badge()->toStdString() : std::string("no row"));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - stoppedAt);
    EXPECT_LT(took, std::chrono::seconds(5)) << "the stop took " << took.count() << " ms";
    // No "returned" line means the open was still hanging, so the stop didn't merely wait for the
    // drive.
    EXPECT_EQ(testsupport::linesStarting(testsupport::readFileOrEmpty(log), "returned"), 0u)
        << "the drive answered early";
}

// What follows the event loop's end when Quit is chosen: the application goes, windows first.
TEST_F(HungDriveWindow, QuitClosesTheWindowWithinSeconds) {
    const auto quitAt = SteadyClock::now();
    app.reset();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - quitAt);
    // The QPointer clears itself when the window is destroyed, so null shows it is gone, not just
    // hidden.
    EXPECT_TRUE(window.isNull());
    EXPECT_LT(took, std::chrono::seconds(5)) << "quitting took " << took.count() << " ms";
    EXPECT_EQ(testsupport::linesStarting(testsupport::readFileOrEmpty(log), "returned"), 0u)
        << "the drive answered early";
}

} // namespace
} // namespace brimvale
