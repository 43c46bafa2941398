// The application program over a mounted card whose folder listing hangs, as a dying card reader's
// does: the card is chosen in the mounted-source picker by mouse and keyboard, then a termination
// signal ends the program's windows within 5 s, and a second launch while the card still hangs shows
// its own main window.
#include "ProgramTestSupport.h"
#include "ScreenTestSupport.h"
#include "XTestInput.h"
#include "app/BrimvaleApp.h"
#include "support/DBusDaemon.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/FuseMount.h"
#include "support/TempDir.h"
#include "ui/setup/SourcePicker.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QPoint>
#include <QProcess>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brimvale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::windowTitledBrimvale;
using testsupport::processEventsUntil;

// Where the desktop mounts the cards of a user of the test's own (the program takes the name from USER),
// removed with what is in it once unmounted.
struct UserMediaFolder {
    std::string user = "brimvale-test-" + std::to_string(::getpid());
    fs::path path = fs::path("/run/media") / user;
    ~UserMediaFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// The middle of the source picker in a main window of the given size, as laid out for the same mounts:
// the program lays out its own window the same way on this display.
std::optional<QPoint> sourcePickerCentre(const fs::path& scratch, const fs::path& mediaFolder, QSize size) {
    AppModel::Environment environment =
        testing::screenEnvironment(scratch, std::make_shared<testing::ScriptedFolderPicker>());
    environment.mounts.mountInfoFile = "/proc/self/mountinfo";
    environment.mounts.mountRoots = {mediaFolder};
    BrimvaleApp app(std::move(environment));
    QMainWindow* window = app.openMainWindow();
    if (window == nullptr) {
        return std::nullopt;
    }
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->resize(size);
    window->show();
    processEventsUntil([] { return false; }, 300ms);
    const auto* picker = window->findChild<SourcePicker*>();
    if (picker == nullptr || !picker->isVisible()) {
        return std::nullopt;
    }
    return picker->mapTo(window, picker->rect().center());
}

// Ends the program at the end of the test whatever happened: the card answers first, so that its
// stuck call returns.
struct ProgramAtEnd {
    QProcess& process;
    fs::path release;
    ~ProgramAtEnd() {
        testsupport::writeFile(release, "go");
        if (process.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
            if (!process.waitForFinished(30'000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }
};

TEST(HungCardProgram, ATerminationSignalEndsTheWindowsAndASecondLaunchShowsItsWindow) {
    const QString program = qEnvironmentVariable("BRIMVALE_PROGRAM");
    ASSERT_FALSE(program.isEmpty()) << "BRIMVALE_PROGRAM names no program";
    ASSERT_TRUE(QGuiApplication::platformName() == QStringLiteral("xcb")) << "needs a real X display";
    if (const std::string reason = testsupport::fuseUnavailableReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    testsupport::TempDir scratch;
    const UserMediaFolder media;
    const fs::path card = scratch.path() / "card";
    testsupport::writeFile(card / "DCIM/100/A001.MOV", testsupport::patternBytes(5000));
    const fs::path log = scratch.path() / "calls.log";
    const fs::path release = scratch.path() / "release";
    std::optional<testsupport::FuseMount> mount;
    mount.emplace("hanging_fs.py", card, media.path / "CARD",
                  std::vector<std::string>{log.native(), release.native(), "readdir:100"});
    ASSERT_TRUE(mount->mounted());

    const fs::path home = scratch.path() / "home";
    const fs::path runtime = home / "runtime";
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    testsupport::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    QProcessEnvironment environment = testing::firstRunEnvironment(home, runtime, bus.address());
    environment.insert(QStringLiteral("USER"), QString::fromStdString(media.user));

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(program, {});
    const ProgramAtEnd firstAtEnd{first, release};
    ASSERT_TRUE(first.waitForStarted(10'000)) << program.toStdString();
    std::optional<testing::ShownWindow> shown;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            shown = windowTitledBrimvale();
            return (shown && shown->viewable) || first.state() == QProcess::NotRunning;
        },
        60s))
        << first.readAllStandardError().toStdString();
    ASSERT_EQ(first.state(), QProcess::Running);
    // The program lays the window out before it maps it; give it a moment to settle as a person would.
    processEventsUntil([] { return false; }, 500ms);
    shown = windowTitledBrimvale();
    ASSERT_TRUE(shown);

    // The person opens the picker with the mouse and chooses the card with the keyboard.
    const auto centre = sourcePickerCentre(scratch.path() / "layout", media.path, shown->frame.size());
    ASSERT_TRUE(centre) << "no source picker in the window";
    ASSERT_TRUE(testing::clickOnScreen(shown->frame.x() + centre->x(), shown->frame.y() + centre->y()))
        << "no XTEST on this display";
    processEventsUntil([] { return false; }, 700ms);
    ASSERT_TRUE(testing::pressKey("Down"));
    ASSERT_TRUE(testing::pressKey("Return"));
    ASSERT_TRUE(processEventsUntil(
        [&] { return testsupport::linesStarting(testsupport::readFileOrEmpty(log), "stalled") > 0; }, 60s))
        << "the card was not chosen, or its listing was not read";

    ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGTERM), 0);
    const auto signalledAt = std::chrono::steady_clock::now();
    EXPECT_TRUE(processEventsUntil([] { return !windowTitledBrimvale().has_value(); }, 5s))
        << "a window is still there 5 s after SIGTERM";
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalledAt);
    EXPECT_LT(took, 5s) << "the windows went after " << took.count() << " ms";
    EXPECT_EQ(testsupport::linesStarting(testsupport::readFileOrEmpty(log), "returned"), 0u)
        << "the card answered early";
    std::cout << "after the windows went, the first program is "
              << (first.state() == QProcess::NotRunning ? "gone" : "still there (its call still hangs)")
              << std::endl;

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(program, {});
    const ProgramAtEnd secondAtEnd{second, release};
    ASSERT_TRUE(second.waitForStarted(10'000));
    EXPECT_TRUE(processEventsUntil(
        [&] {
            const auto window = windowTitledBrimvale();
            return (window && window->viewable) || second.state() == QProcess::NotRunning;
        },
        60s));
    EXPECT_EQ(second.state(), QProcess::Running)
        << "the second launch ended without a window: " << second.readAllStandardError().toStdString();
    EXPECT_EQ(testsupport::linesStarting(testsupport::readFileOrEmpty(log), "returned"), 0u)
        << "the card answered early";
}

} // namespace
} // namespace brimvale
