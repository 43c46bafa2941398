/*
 * Runs the whole application object inside the test process and checks what ends it and what keeps
 * it going: closed windows, running copies, a quit request, a termination signal. Most tests open
 * a window and then start the event loop with the deciding action as its first event. The loop's
 * exit code tells the endings apart: 0 when the application quits, -1 when the time runs out, 1
 * when a test ends the loop after a refused quit. Notices are read from a mock service on a
 * private bus. The single-instance tests claim, release and ask for the instance over the bus or a
 * local socket.
 */
#include "app/BrimvaleApp.h"
#include "app/SingleInstance.h"
#include "app/WindowCoordinator.h"
#include "model/desktop/NotificationPermission.h"
#include "platform/desktop/DBusDesktopNotifier.h"
#include "playback/PlaybackTestSupport.h"
#include "preview/CameraCardPreviewView.h"
#include "preview/PreviewTestSupport.h"
#include "support/AddToBatch.h"
#include "support/DBusDaemon.h"
#include "support/DropFolder.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace brimvale {
namespace {

using testsupport::PrivateBus;
using testsupport::processEventsUntil;

const QString notifications = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// Runs the application's event loop, as main does, until the application quits; a loop that does not
// end within the bound returns -1.
int runUntilQuit(const std::function<void()>& first) {
    // The timer is local, so it goes when the loop returns, and a late timeout cannot end the loop
    // of a later run.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    bound.start(60'000);
    // Queued rather than called, so that it runs inside the loop: an exit asked for before exec()
    // starts would be lost.
    QTimer::singleShot(0, &bound, first);
    return QApplication::exec();
}

class AppLifetime : public ::testing::Test {
protected:
    testsupport::TempDir scratch;
    // Refers into scratch, which must therefore be declared before it.
    const std::filesystem::path& folder = scratch.path();
    // Null unless a test sets it. It must be set before environment() is called, which copies it
    // into what the application gets.
    std::shared_ptr<platform::DesktopNotifier> notifier;

    // Starts from the application's own defaults and replaces the parts that would touch the
    // user's machine: the preferences file, the mount table, the mount roots and the
    // notifications.
    AppModel::Environment environment() {
        AppModel::Environment environment = BrimvaleApp::defaultEnvironment();
        environment.preferences = std::make_shared<PreferencesStore>(folder / "settings.ini");
        std::filesystem::create_directories(folder / "mounts");
        // Opening the stream creates the file, which stays empty: the mount table names no drive.
        std::ofstream(folder / "mountinfo").flush();
        environment.mounts.mountInfoFile = folder / "mountinfo";
        environment.mounts.mountRoots = {folder / "mounts"};
        environment.notificationPermission =
            std::make_shared<DBusNotificationPermission>(testsupport::noBusAddress);
        environment.notifier = notifier;
        // Reports no volume identity for any folder, so the jobs run without one.
        environment.jobEnvironment.captureVolumeIdentity = [](const std::filesystem::path&) {
            return std::optional<CopyVolumeIdentity>();
        };
        return environment;
    }

    // Lays out a camera card with files C0.MOV, C1.MOV and so on under DCIM. The letter passed
    // along changes from file to file, from 'a' for the first to 'z' for the 26th, and then starts
    // again.
    std::filesystem::path card(const std::string& name, int files, std::size_t size) {
        const auto root = scratch.makeFolder(name);
        for (int index = 0; index < files; ++index) {
            scratch.makeFile(name + "/DCIM/C" + std::to_string(index) + ".MOV", size,
                             static_cast<char>('a' + index % 26));
        }
        return root;
    }
};

TEST_F(AppLifetime, ClosingTheLastWindowWhileIdleQuits) {
    BrimvaleApp app(environment());
    QPointer<QMainWindow> window = app.openMainWindow();
    EXPECT_EQ(runUntilQuit([&] { window->close(); }), 0);
    // The pointer turns null only when the window is deleted, so a window that was merely hidden
    // would fail here.
    EXPECT_TRUE(window.isNull());
}

// Closing the main window leaves Help, About or Media Preview open; closing that last window then quits.
TEST_F(AppLifetime, ClosingTheMainWindowKeepsTheOtherWindowsOpen) {
    for (const AuxiliaryWindow kind :
         {AuxiliaryWindow::help, AuxiliaryWindow::about, AuxiliaryWindow::cameraPreview}) {
        // Each kind gets a new application, since every pass ends with a quit.
        BrimvaleApp app(environment());
        SCOPED_TRACE(auxiliaryWindowLayout(kind).title.toStdString());
        QPointer<QMainWindow> window = app.openMainWindow();
        app.coordinator().show(kind);
        QPointer<ManagedWindow> other = app.coordinator().window(kind);
        ASSERT_TRUE(other);
        bool keptOpen = false;
        // Naming the other window as context drops the call if that window has gone too. The flag
        // then stays false and the test fails.
        QObject::connect(window, &QObject::destroyed, other, [&] {
            // Two turns of the event loop after the main window went: reached only while the
            // application still runs.
            QTimer::singleShot(0, other, [&] {
                QTimer::singleShot(0, other, [&] {
                    keptOpen = other->isVisible();
                    // Closes the last window from inside the loop, which is what lets the run end
                    // with 0.
                    other->close();
                });
            });
        });
        EXPECT_EQ(runUntilQuit([&] { window->close(); }), 0);
        EXPECT_TRUE(keptOpen);
        EXPECT_TRUE(window.isNull());
    }
}

TEST_F(AppLifetime, ClosingTheLastWindowWhileCopyingKeepsTheCopyToAVerifiedEnd) {
    // Declared before the application, so it goes after it: the bus is still there while the
    // application shuts down.
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    ASSERT_TRUE(bus.startMock(notifications, {"--template", "notification_daemon"}));
    auto dbusNotifier = std::make_shared<platform::DBusDesktopNotifier>(bus.address());
    // Has to come before environment() below, which reads the member.
    notifier = dbusNotifier;
    BrimvaleApp app(environment());
    QPointer<QMainWindow> window = app.openMainWindow();
    AppModel& model = app.model();
    // 24 files of 256 KiB make 6 MiB, enough work for the batch to be under way when the window
    // closes.
    testsupport::dropFolder(model, DropRole::source, card("CARD", 24, 256 * 1024));
    testsupport::dropFolder(model, DropRole::destination, scratch.makeFolder("SSD"));
    model.setFolderNameInput("Day1");
    testsupport::addToBatch(model);
    ASSERT_EQ(model.jobs().size(), 1u) << model.alertMessage();
    const BatchJob* job = model.jobs().front();

    bool busyWhenClosed = false;
    // Starting the batch and closing the window happen in one turn of the loop, with the busy
    // state read in between. The run may return 0 only after the batch has ended, which the job's
    // status below confirms.
    const int exitCode = runUntilQuit([&] {
        model.startBatch();
        busyWhenClosed = app.isBusy();
        window->close();
    });
    EXPECT_TRUE(busyWhenClosed);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(job->status(), BatchJobStatus::done) << job->detailText();
    EXPECT_TRUE(job->verificationCompleted());

    // Posts travel over the bus on their own time. Reading the mock's calls before none is pending
    // could miss the notice.
    ASSERT_TRUE(processEventsUntil([&] { return dbusNotifier->pendingPostCount() == 0; }));
    std::vector<QString> bodies;
    for (const auto& call : bus.mockCalls(notifications, notificationsPath)) {
        // A Notify call carries eight arguments, and the body text is the fifth, at index 4.
        if (call.method == "Notify" && call.arguments.size() == 8) {
            bodies.push_back(call.arguments[4].toString());
        }
    }
    ASSERT_FALSE(bodies.empty());
    // Only the first notice is compared, so others may follow it when the copy ends.
    EXPECT_EQ(bodies.front(), QStringLiteral("Brimvale keeps copying in the background. Start Brimvale again "
                                             "to show its window."));
}

TEST_F(AppLifetime, QuittingWhileCopiesRunAsksFirst) {
    BrimvaleApp app(environment());
    QPointer<QMainWindow> window = app.openMainWindow();
    AppModel& model = app.model();
    testsupport::dropFolder(model, DropRole::source, card("CARD", 24, 256 * 1024));
    testsupport::dropFolder(model, DropRole::destination, scratch.makeFolder("SSD"));
    testsupport::addToBatch(model);
    ASSERT_EQ(model.jobs().size(), 1u) << model.alertMessage();
    struct Answer {
        const char* what;
        QString button;
        bool quits;
    };
    // The order counts: the refused quit comes first and leaves the application running for the
    // confirmed one.
    const Answer answers[] = {{"cancelled", QStringLiteral("Cancel"), false},
                              {"confirmed", QStringLiteral("Quit"), true}};
    // The batch is started once. The second pass meets the same paused batch, still busy.
    bool firstRun = true;
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.what);
        QString asked;
        bool quits = false;
        bool answered = false;
        const int exitCode = runUntilQuit([&] {
            if (firstRun) {
                model.startBatch();
                // Held paused, so the batch is still under way on the second answer however fast the
                // machine copies.
                model.pauseBatch();
                firstRun = false;
            }
            ASSERT_TRUE(app.isBusy());
            // requestQuit() below does not return until its question is answered, so the click
            // must be queued before the call. It then runs while the box is open and is the active
            // modal widget.
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                // Without a box nothing is clicked, and the flag checked after the run stays
                // false.
                if (box == nullptr) {
                    return;
                }
                asked = box->text();
                for (QAbstractButton* button : box->buttons()) {
                    if (button->text() == answer.button) {
                        answered = true;
                        button->click();
                    }
                }
            });
            quits = app.requestQuit(window);
            // A refused quit leaves the loop running, so the test ends it itself. The code 1
            // differs from the 0 of a real quit and the -1 of a run out of time.
            if (!quits) {
                QCoreApplication::exit(1);
            }
        });
        EXPECT_TRUE(answered);
        EXPECT_EQ(quits, answer.quits);
        EXPECT_EQ(exitCode, answer.quits ? 0 : 1);
        EXPECT_EQ(asked,
                  QStringLiteral("Copies are still running. Quitting stops them, and their job folders "
                                 "stay unfinished."));
    }
}

// Quitting closes the windows on its way out: that is no "last window closed while copying", and the
// desktop hears nothing of copies going on in the background.
TEST_F(AppLifetime, QuittingWhileCopiesRunPostsNoBackgroundNotice) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    ASSERT_TRUE(bus.startMock(notifications, {"--template", "notification_daemon"}));
    auto dbusNotifier = std::make_shared<platform::DBusDesktopNotifier>(bus.address());
    notifier = dbusNotifier;
    // Held by pointer so that the test can destroy the application at a chosen moment, while the
    // bus and the notifier live on to record a notice.
    auto app = std::make_unique<BrimvaleApp>(environment());
    app->openMainWindow();
    AppModel& model = app->model();
    testsupport::dropFolder(model, DropRole::source, card("CARD", 24, 256 * 1024));
    testsupport::dropFolder(model, DropRole::destination, scratch.makeFolder("SSD"));
    testsupport::addToBatch(model);
    ASSERT_EQ(model.jobs().size(), 1u) << model.alertMessage();
    model.startBatch();
    // Held paused, so the copy is still under way when the application goes.
    model.pauseBatch();
    ASSERT_TRUE(app->isBusy());
    // Destroys the application with the batch still paused halfway. Its windows close on the way,
    // which must not count as the last window closing.
    app.reset();
    // Gives a notice already handed to the notifier time to reach the mock. Checking at once could
    // pass too early.
    ASSERT_TRUE(processEventsUntil([&] { return dbusNotifier->pendingPostCount() == 0; }));
    for (const auto& call : bus.mockCalls(notifications, notificationsPath)) {
        EXPECT_FALSE(call.method == QStringLiteral("Notify")) << "a notice was posted while quitting";
    }
}

TEST_F(AppLifetime, QuittingWhileIdleAsksNothing) {
    BrimvaleApp app(environment());
    QPointer<QMainWindow> window = app.openMainWindow();
    bool quits = false;
    // No click is queued here, so a question would stay unanswered and the run would not end with
    // 0.
    EXPECT_EQ(runUntilQuit([&] { quits = app.requestQuit(window); }), 0);
    EXPECT_TRUE(quits);
}

// The private runtime folder the no-bus form keeps its socket in.
std::filesystem::path privateFolder(testsupport::TempDir& scratch, const std::string& name, mode_t mode) {
    // The mode is set after the folder is made, because the process's umask could take bits away
    // from a mode given at creation.
    const auto path = scratch.makeFolder(name);
    ::chmod(path.c_str(), mode);
    return path;
}

// Builds on the system environment, so the child still finds its libraries, then replaces what
// ties it to the user's session: the bus, the runtime folder, the home and the configuration. The
// offscreen platform lets it start without a display.
QProcessEnvironment launchEnvironment(const QString& busAddress, const std::filesystem::path& runtime,
                                      const std::filesystem::path& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((home / "config").string()));
    return environment;
}

// A second process of the application binary finds this one, asks it to show its window and ends.
TEST_F(AppLifetime, ASecondLaunchShowsTheRunningWindowInstead) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    struct Transport {
        const char* what;
        QString busAddress;
    };
    const Transport transports[] = {{"session bus", bus.address()},
                                    {"local socket", testsupport::noBusAddress}};
    for (const Transport& transport : transports) {
        SCOPED_TRACE(transport.what);
        // One folder per transport, so the second pass cannot meet a socket left by the first.
        // Mode 0700 keeps group and others out.
        const auto runtime = privateFolder(scratch, std::string("runtime-") + transport.what, 0700);
        SingleInstance instance({transport.busAddress, QString::fromStdString(runtime.string())});
        // The claim must stand before the second process starts, or that process would become the
        // instance itself.
        ASSERT_TRUE(instance.claim());
        BrimvaleApp app(environment());
        int activations = 0;
        QObject::connect(&instance, &SingleInstance::activationRequested, &instance, [&] {
            ++activations;
            app.showMainWindow();
        });
        // The socket file is checked only when there is no bus. The mask 077 covers the bits of
        // group and others: a mode of 0600 leaves 0, while 0755 would leave 055.
        if (transport.busAddress == testsupport::noBusAddress) {
            struct stat status {};
            ASSERT_EQ(::stat((runtime / "brimvale.socket").c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 077, 0u) << "the socket is the user's alone";
        }

        QProcess second;
        second.setProcessEnvironment(launchEnvironment(transport.busAddress, runtime, folder));
        second.start(QStringLiteral(BRIMVALE_APP_BINARY), {});
        ASSERT_TRUE(second.waitForStarted(10'000));
        // Waits for both the process's end and the request, which may be noticed in either order.
        // The wait has to run this process's events: blocking on the child instead would leave its
        // request unanswered.
        const bool ended =
            processEventsUntil([&] { return second.state() == QProcess::NotRunning && activations > 0; },
                               std::chrono::seconds(60));
        // A child that did not end in time is killed and waited for, so it does not outlive the
        // test, and its error output goes into the failure message below.
        if (second.state() != QProcess::NotRunning) {
            second.kill();
            second.waitForFinished(5000);
        }
        ASSERT_TRUE(ended) << second.readAllStandardError().toStdString();
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        // The window may be asked for once only: a repeated request would count here.
        EXPECT_EQ(activations, 1);
        QCoreApplication::processEvents();
        // No window was open: the request opened one.
        ASSERT_TRUE(QApplication::activeWindow() != nullptr || !QApplication::topLevelWidgets().isEmpty());
        bool shown = false;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            shown = shown || (qobject_cast<QMainWindow*>(widget) != nullptr && widget->isVisible());
        }
        EXPECT_TRUE(shown);
    }
}

// Quitting gives the claim up at once: a launch while the quitting process still lingers (a call stuck
// on a drive) becomes the instance itself instead of asking the lingering one.
TEST_F(AppLifetime, AReleasedClaimLetsTheNextLaunchBeTheInstance) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    for (const QString& busAddress : {bus.address(), QString(testsupport::noBusAddress)}) {
        SCOPED_TRACE(busAddress.toStdString());
        // The address's length tells the two folders apart and keeps the address's own characters,
        // such as slashes, out of the folder name.
        const auto runtime = privateFolder(scratch, "runtime-" + std::to_string(busAddress.size()), 0700);
        const SingleInstance::Options options{busAddress, QString::fromStdString(runtime.string())};
        SingleInstance quitting(options);
        ASSERT_TRUE(quitting.claim());
        // The object stays alive after this, like a process that lingers. What frees the claim is
        // release(), not its destruction.
        quitting.release();
        SingleInstance next(options);
        EXPECT_TRUE(next.claim());
    }
}

TEST_F(AppLifetime, ARuntimeFolderOthersCanEnterIsNotUsed) {
    const auto shared = privateFolder(scratch, "shared-runtime", 0755);
    SingleInstance instance({testsupport::noBusAddress, QString::fromStdString(shared.string())});
    // Mode 0755 lets others enter the folder. The claim still succeeds, so the application can
    // start, but no socket may appear there.
    EXPECT_TRUE(instance.claim());
    EXPECT_FALSE(std::filesystem::exists(shared / "brimvale.socket"));
}

// SIGTERM and SIGINT quit as a confirmed Quit does, and the handlers go with the application.
TEST_F(AppLifetime, ATerminationSignalQuitsWithoutAsking) {
    for (const int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        {
            // The inner block destroys the application before the handler is looked at, since the
            // handlers are to go with it.
            BrimvaleApp app(environment());
            QPointer<QMainWindow> window = app.openMainWindow();
            app.quitOnTerminationSignals();
            // The process signals itself from inside the loop, so the quit meets a running
            // application.
            EXPECT_EQ(runUntilQuit([number] { ::kill(::getpid(), number); }), 0);
        }
        struct sigaction now {};
        ::sigaction(number, nullptr, &now);
        // With a null second argument, sigaction() above only reads the present handler. The
        // default must be back.
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
}

// A SIGTERM while ffmpeg builds a proxy segment: the build's process ends and its files go.
TEST_F(AppLifetime, ATerminationSignalDuringAProxyBuildEndsTheBuildAndRemovesItsFiles) {
    if (!test::hasMediaTools()) {
        GTEST_SKIP() << "ffmpeg or ffprobe is missing; no clip can be made";
    }
    const auto card = scratch.makeFolder("card");
    const auto temporary = scratch.makeFolder("temporary");
    const auto fakes = scratch.makeFolder("fakes");
    test::makeMonoStreamsClip(card / "A001.MXF", {440}, 4);
    std::filesystem::create_symlink("/usr/bin/ffprobe", fakes / "ffprobe");
    const auto launches = fakes / "launches";
    std::ofstream(fakes / "ffmpeg") << "#!/bin/sh\necho $$ >> " << launches.string() << "\nexec sleep 30\n";
    std::filesystem::permissions(fakes / "ffmpeg", std::filesystem::perms::owner_all);

    PreviewStoreOptions options = PreviewStoreOptions::standard();
    options.tools = test::toolsIn(fakes);
    options.temporaryDirectory = temporary;
    pid_t build = 0;
    {
        BrimvaleApp app(environment());
        QPointer<CameraCardPreviewView> preview;
        // Set before the preview is first shown, so that the view is built with this test's tools
        // and temporary folder. The pointer kept here gives access to its store.
        app.coordinator().setCameraPreviewContent([&](AppModel& model) {
            preview = new CameraCardPreviewView(model, options);
            return preview.data();
        });
        app.openMainWindow();
        app.quitOnTerminationSignals();
        app.coordinator().showCameraPreview();
        ASSERT_FALSE(preview.isNull());
        CameraCardPreviewStore& store = preview->store();
        store.load(card);
        // The clips are there only once loading has ended, so the wait comes before one is
        // selected.
        ASSERT_TRUE(test::loadEnds(store));
        ASSERT_EQ(store.clips().size(), 1u);
        store.selectClip(store.clips().front());
        // Playing the clip is what starts the build, and with it the script that sleeps.
        store.togglePlayback();
        // The script may not have written its id yet, or not have started. A failed read counts as
        // not yet, and each try opens the file anew.
        ASSERT_TRUE(processEventsUntil(
            [&] {
                std::ifstream noted(launches);
                return static_cast<bool>(noted >> build);
            },
            std::chrono::seconds(20)));
        // Makes sure there is something to remove. An empty folder here would let the last check
        // pass without proof.
        ASSERT_FALSE(test::directoryNames(temporary).empty()) << "the build made no file";
        EXPECT_EQ(runUntilQuit([] { ::kill(::getpid(), SIGTERM); }), 0);
    }
    // Signal 0 sends nothing and only asks whether the process exists. Left alone, the sleep would
    // last 30 seconds, longer than this wait of 5, so an end within it comes from the shutdown.
    EXPECT_TRUE(processEventsUntil([build] { return ::kill(build, 0) != 0; }, std::chrono::seconds(5)));
    EXPECT_TRUE(test::directoryNames(temporary).empty());
}

} // namespace
} // namespace brimvale
