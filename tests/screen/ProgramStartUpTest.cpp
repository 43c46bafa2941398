// The application program as a first-time user starts it: its own process on the virtual display, a
// private session bus, no settings. Its main window shows and paints, and a termination signal ends it
// as Quit does, promptly and with nothing left running.
#include "ProgramTestSupport.h"
#include "support/DBusDaemon.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QStringList>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <vector>

namespace brimvale {
namespace {

using namespace std::chrono_literals;
using testing::ShownWindow;
using testing::windowTitledBrimvale;
using testsupport::processEventsUntil;

// Children of this process other than the bus daemon: with this process as the subreaper, whatever the
// program left running comes here once the program has ended.
std::vector<std::string> leftoverChildren() {
    // A process that has ended but has not been reaped still has its /proc entry, so it is listed
    // as well, with state Z.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Entries of /proc that are not processes have no readable stat file, and a process may
        // end during the scan; both are skipped here.
        if (!std::getline(stat, line)) {
            continue;
        }
        // pid (comm) state ppid ...
        const auto close = line.rfind(')');
        const auto open = line.find('(');
        if (close == std::string::npos || open == std::string::npos) {
            continue;
        }
        int parent = 0;
        char state = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != ::getpid()) {
            continue;
        }
        const std::string name = line.substr(open + 1, close - open - 1);
        // These are helpers the test itself starts; the bus daemon is still running when the scan
        // is made.
        if (name != "dbus-daemon" && name != "xwininfo") {
            names.push_back(name + " (" + std::string(1, state) + ")");
        }
    }
    return names;
}

TEST(ProgramStartUp, TheMainWindowShowsAndATerminationSignalEndsTheProgram) {
    const QString program = qEnvironmentVariable("BRIMVALE_PROGRAM");
    ASSERT_FALSE(program.isEmpty()) << "BRIMVALE_PROGRAM names no program";
    ASSERT_TRUE(QGuiApplication::platformName() == QStringLiteral("xcb")) << "needs a real X display";
    // Orphaned descendants of the program now get this process as their parent instead of init,
    // which is what lets leftoverChildren() find them by parent pid. It has to be set before the
    // program can end.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

    struct Case {
        const char* name;
        int signalNumber;
    };
    // Each signal gets a fresh home, bus and process, so the second start is a first start too.
    for (const Case& ending : {Case{"SIGTERM", SIGTERM}, Case{"SIGINT", SIGINT}}) {
        SCOPED_TRACE(ending.name);
        testsupport::TempDir home;
        const auto runtime = home.makeFolder("runtime");
        ::chmod(runtime.c_str(), 0700);
        testsupport::PrivateBus bus;
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";

        // Declared after the home and the bus, so it is destroyed before them: when an assertion
        // returns early, QProcess kills the program while both still exist.
        QProcess brimvale;
        brimvale.setProcessEnvironment(testing::firstRunEnvironment(home.path(), runtime, bus.address()));
        brimvale.setProcessChannelMode(QProcess::SeparateChannels);
        brimvale.start(program, {});
        ASSERT_TRUE(brimvale.waitForStarted(10'000)) << program.toStdString();

        std::optional<ShownWindow> shown;
        // An early exit also ends the wait, so a crash at start fails at once rather than after 60
        // s.
        const bool appeared = processEventsUntil(
            [&] {
                shown = windowTitledBrimvale();
                return (shown && shown->viewable) || brimvale.state() == QProcess::NotRunning;
            },
            60s);
        // The wait succeeds on an exit too, hence the second check. Past this line `shown` holds a
        // viewable window, which the lines below dereference.
        ASSERT_TRUE(appeared && brimvale.state() == QProcess::Running)
            << "no main window; the program said: " << brimvale.readAllStandardError().toStdString();
        EXPECT_GE(shown->frame.width(), 920);
        EXPECT_GE(shown->frame.height(), 680);

        // The window is painted, not an empty frame: wait until its pixels hold more than a few colours.
        QImage screen;
        // Every seventh pixel in both directions is sampled until 16 colours are found; a 920 x
        // 680 frame gives at most 132 x 98 samples. A null grab has no rows, counts no colours and
        // is tried again.
        const bool painted = processEventsUntil(
            [&] {
                screen = QGuiApplication::primaryScreen()
                             ->grabWindow(0, shown->frame.x(), shown->frame.y(), shown->frame.width(),
                                          shown->frame.height())
                             .toImage();
                QSet<QRgb> colours;
                for (int y = 0; y < screen.height() && colours.size() < 16; y += 7) {
                    for (int x = 0; x < screen.width() && colours.size() < 16; x += 7) {
                        colours.insert(screen.pixel(x, y));
                    }
                }
                return colours.size() >= 16;
            },
            30s);
        // Not fatal, so the last grab is still saved below when the window stayed blank.
        EXPECT_TRUE(painted) << "the main window shows no content";
        if (const QString folder = qEnvironmentVariable("BRIMVALE_SCREEN_CAPTURES"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            screen.save(QDir(folder).filePath(QStringLiteral("program-start-up.png")));
        }

        // QProcess::terminate() can only send SIGTERM, so the signal goes to the pid directly.
        ASSERT_EQ(::kill(static_cast<pid_t>(brimvale.processId()), ending.signalNumber), 0);
        const bool ended = brimvale.waitForFinished(5000);
        // The program is killed before the assertion reports the timeout, so a hung one does not
        // outlive the test.
        if (!ended) {
            brimvale.kill();
            brimvale.waitForFinished(5000);
        }
        ASSERT_TRUE(ended) << "still running 5 s after " << ending.name;
        // Death by the signal's default action would be reported as CrashExit; a normal exit with
        // code 0 shows that the program handled the signal.
        EXPECT_EQ(brimvale.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(brimvale.exitCode(), 0) << brimvale.readAllStandardError().toStdString();
        EXPECT_FALSE(windowTitledBrimvale().has_value());
        const auto leftovers = leftoverChildren();
        // The message is evaluated only when the expectation fails, so front() is not reached on
        // an empty list.
        EXPECT_TRUE(leftovers.empty()) << "left running: " << leftovers.front();
    }
}

} // namespace
} // namespace brimvale
