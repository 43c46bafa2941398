// The application quit by a termination signal while a drive hangs in a call: what the preview, the
// model's queues and the job runs still wait for shares the one grace of the quit.
#include "app/BrimvaleApp.h"
#include "app/SingleInstance.h"
#include "app/WindowCoordinator.h"
#include "model/desktop/NotificationPermission.h"
#include "platform/QuitWatchdog.h"
#include "platform/StopGrace.h"
#include "platform/UiThread.h"
#include "preview/CameraCardPreviewView.h"
#include "preview/PreviewTestSupport.h"
#include "support/AddToBatch.h"
#include "support/DBusDaemon.h"
#include "support/DropFolder.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/FuseMount.h"
#include "support/HungCalls.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brimvale {
namespace {

namespace fs = std::filesystem;
using testsupport::linesStarting;
using testsupport::processEventsUntil;

// Runs the event loop, as main does, sends this process SIGTERM and returns when the application quits;
// -1 when it does not quit within a minute.
int quitBySignal() {
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    bound.start(60'000);
    QTimer::singleShot(0, &bound, [] { ::kill(::getpid(), SIGTERM); });
    return QApplication::exec();
}

class HungDriveQuit : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = testsupport::fuseUnavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
    }

    // The program's own environment on a scratch settings file and mount table; the jobs know their
    // drives as the program's do.
    AppModel::Environment environment() {
        AppModel::Environment environment = BrimvaleApp::defaultEnvironment();
        environment.preferences = std::make_shared<PreferencesStore>(scratch / "settings.ini");
        fs::create_directories(scratch / "mounts");
        std::ofstream(scratch / "mountinfo").flush();
        environment.mounts.mountInfoFile = scratch / "mountinfo";
        environment.mounts.mountRoots = {scratch / "mounts"};
        environment.notificationPermission =
            std::make_shared<DBusNotificationPermission>(testsupport::noBusAddress);
        return environment;
    }

    // The application has gone within the grace plus 1 s of the signal, the card still hanging.
    void expectQuitWithinTheGrace(std::unique_ptr<BrimvaleApp>& app) {
        const auto signalledAt = std::chrono::steady_clock::now();
        EXPECT_EQ(quitBySignal(), 0);
        app.reset();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - signalledAt);
        EXPECT_LE(took, stopGrace + std::chrono::seconds(1)) << "quitting took " << took.count() << " ms";
        EXPECT_EQ(linesStarting(testsupport::readFileOrEmpty(log), "returned"), 0u)
            << "the drive answered early";
    }

    testsupport::TempDir scratch;
    const fs::path log = scratch / "calls.log";
    const fs::path release = scratch / "release";
    const fs::path armed = scratch / "armed";
};

class HungDriveSignal : public HungDriveQuit, public ::testing::WithParamInterface<testsupport::HungCall> {};

// A job copies while its drive hangs in one kind of call; the window's thread is marked, so a call of its
// own into a drive fails a checked build at once.
TEST_P(HungDriveSignal, ATerminationSignalEndsTheApplicationWithinTheGracePlusASecond) {
    const testsupport::HungCall& call = GetParam();
    const platform::UiThread uiThread;
    const fs::path card = scratch.makeFolder("card");
    for (std::size_t index = 0; index < testsupport::hungCallCard.size(); ++index) {
        testsupport::writeFile(card / testsupport::hungCallCard[index].path,
                               testsupport::patternBytes(testsupport::hungCallCard[index].size,
                                                         static_cast<unsigned>(index + 1)));
    }
    const fs::path destinationDrive = scratch.makeFolder("destinationDrive");
    std::vector<std::string> arguments{log.native(), release.native()};
    arguments.insert(arguments.end(), call.stalls.begin(), call.stalls.end());
    arguments.push_back("armed:" + armed.native());
    const testsupport::FuseMount mount("hanging_fs.py", call.onDestination ? destinationDrive : card,
                                       scratch / "mounted", arguments);
    // The card answers before it is unmounted.
    const testsupport::ReleaseAtEnd releaseAtEnd{release};
    ASSERT_TRUE(mount.mounted());

    auto app = std::make_unique<BrimvaleApp>(environment());
    app->openMainWindow();
    app->quitOnTerminationSignals();
    AppModel& model = app->model();
    model.setSelectedSourceURL(call.onDestination ? card : mount.mountPoint());
    testsupport::dropFolder(model, DropRole::destination,
                            call.onDestination ? mount.mountPoint() : scratch.makeFolder("destination"));
    model.setFolderNameInput("DAY1");
    testsupport::addToBatch(model);
    ASSERT_EQ(model.jobs().size(), 1u) << model.alertMessage();
    testsupport::writeFile(armed, "");
    model.startBatch();
    ASSERT_TRUE(
        processEventsUntil([&] { return linesStarting(testsupport::readFileOrEmpty(log), "stalled") > 0; },
                           std::chrono::seconds(60)))
        << "no call of the run hung";
    // The signal is timed from a window that has drawn the started job, as a person's Quit comes.
    EXPECT_TRUE(testsupport::processEventsUntilIdle());
    expectQuitWithinTheGrace(app);
}

INSTANTIATE_TEST_SUITE_P(EachCall, HungDriveSignal, ::testing::ValuesIn(testsupport::everyHungCall()),
                         [](const auto& info) { return std::string(info.param.name); });

// The card whose listing hangs is the chosen source, whose preview hangs on the model's queue, and the
// Media Preview lists it too: the quit waits one grace for both, not one after the other.
TEST_F(HungDriveQuit, ThePreviewAndTheModelShareOneGrace) {
    const fs::path card = scratch.makeFolder("card");
    testsupport::writeFile(card / "DCIM/100/A001.MOV", testsupport::patternBytes(5000));
    const testsupport::FuseMount mount("hanging_fs.py", card, scratch / "mounted",
                                       {log.native(), release.native(), "readdir:100"});
    const testsupport::ReleaseAtEnd releaseAtEnd{release};
    ASSERT_TRUE(mount.mounted());
    PreviewStoreOptions options = PreviewStoreOptions::standard();
    options.tools = test::installedTools();
    options.temporaryDirectory = scratch.makeFolder("temporary");

    auto app = std::make_unique<BrimvaleApp>(environment());
    QPointer<CameraCardPreviewView> preview;
    app->coordinator().setCameraPreviewContent([&](AppModel& model) {
        preview = new CameraCardPreviewView(model, options);
        return preview.data();
    });
    app->openMainWindow();
    app->quitOnTerminationSignals();
    app->model().setSelectedSourceURL(mount.mountPoint());
    ASSERT_TRUE(
        processEventsUntil([&] { return linesStarting(testsupport::readFileOrEmpty(log), "stalled") > 0; },
                           std::chrono::seconds(30)))
        << "the source preview's listing did not hang";
    app->coordinator().showCameraPreview();
    ASSERT_FALSE(preview.isNull());
    preview->store().load(mount.mountPoint());
    // A second listing of the same folder waits behind the first inside the drive, before the test
    // filesystem sees it: both are still loading a while later.
    processEventsUntil([] { return false; }, std::chrono::milliseconds(1000));
    ASSERT_TRUE(preview->store().isLoading()) << "the preview's listing did not hang";
    ASSERT_TRUE(app->model().isLoadingSourcePreview()) << "the source preview did not hang";
    expectQuitWithinTheGrace(app);
}

// What the stuck-window child below is given: its bus, its runtime folder and the path that hangs.
constexpr const char* stuckWindowChildVariable = "BRIMVALE_STUCK_WINDOW_CHILD";

class StuckWindowThreadChild : public HungDriveQuit {};

// Run only as the child of the test below: the application holds the one-instance claim, listens for
// termination signals, and then its window's thread is stuck in a stat of a card that hangs.
TEST_F(StuckWindowThreadChild, TheWindowsThreadStatsAHungCard) {
    const char* const given = std::getenv(stuckWindowChildVariable);
    if (given == nullptr) {
        GTEST_SKIP() << "started by the stuck-window quit test";
    }
    std::istringstream lines{std::string(given)};
    std::string busAddress, runtime, hung;
    std::getline(lines, busAddress);
    std::getline(lines, runtime);
    std::getline(lines, hung);
    SingleInstance instance({QString::fromStdString(busAddress), QString::fromStdString(runtime)});
    ASSERT_TRUE(instance.claim());
    BrimvaleApp app(environment());
    app.openMainWindow();
    app.quitOnTerminationSignals();
    EXPECT_TRUE(testsupport::processEventsUntilIdle());
    std::error_code ignored;
    [[maybe_unused]] const bool exists = fs::exists(hung, ignored);
    // The card answered before the process was ended.
    std::_Exit(4);
}

// A termination signal while the window's thread is stuck in a call on a card: the process ends (and its
// windows and its one-instance claim with it) within the grace plus a second, the card still hanging;
// the next launch is the one instance.
TEST_F(HungDriveQuit, ATerminationSignalEndsTheProcessWhileTheWindowsThreadIsStuck) {
    const fs::path card = scratch.makeFolder("card");
    const testsupport::FuseMount mount(
        "hanging_fs.py", card, scratch / "mounted",
        {log.native(), release.native(), "getattr:/", "armed:" + armed.native()});
    const testsupport::ReleaseAtEnd releaseAtEnd{release};
    ASSERT_TRUE(mount.mounted());
    testsupport::writeFile(armed, "");
    testsupport::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    const fs::path runtime = scratch.makeFolder("runtime");
    ::chmod(runtime.c_str(), 0700);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(stuckWindowChildVariable),
                       QString::fromStdString(bus.address().toStdString() + "\n" + runtime.native() + "\n" +
                                              mount.mountPoint().native()));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("/proc/self/exe"),
                {QStringLiteral("--gtest_filter=StuckWindowThreadChild.*")});
    ASSERT_TRUE(child.waitForStarted(10'000));
    ASSERT_TRUE(processEventsUntil(
        [&] {
            return linesStarting(testsupport::readFileOrEmpty(log), "stalled") > 0 ||
                   child.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(60)))
        << child.readAll().toStdString();
    ASSERT_EQ(child.state(), QProcess::Running) << child.readAll().toStdString();

    // The stuck thread cannot end before the card answers; the rest of the process must.
    const pid_t pid = static_cast<pid_t>(child.processId());
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    const auto signalledAt = std::chrono::steady_clock::now();
    const auto claimed = [&] {
        return bus.connection()
            .interface()
            ->isServiceRegistered(QString::fromLatin1(SingleInstance::busName))
            .value();
    };
    const auto threadsLeft = [&] {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Threads:", 0) == 0) {
                return std::stoi(line.substr(8));
            }
        }
        return 0;
    };
    ASSERT_TRUE(
        processEventsUntil([&] { return !claimed() && threadsLeft() <= 1; }, std::chrono::seconds(30)))
        << "the process did not end";
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalledAt);
    EXPECT_LE(took, stopGrace + std::chrono::seconds(1))
        << "the process ended after " << took.count() << " ms";
    EXPECT_EQ(linesStarting(testsupport::readFileOrEmpty(log), "returned"), 0u) << "the card answered early";

    SingleInstance next({bus.address(), QString::fromStdString(runtime.native())});
    EXPECT_TRUE(next.claim()) << "the ended process still holds the one-instance claim";

    // Once the card answers, what was left of the process goes too.
    testsupport::writeFile(release, "go");
    ASSERT_TRUE(child.waitForFinished(30'000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), platform::QuitWatchdog::unfinishedQuitStatus)
        << child.readAll().toStdString();
}

} // namespace
} // namespace brimvale
