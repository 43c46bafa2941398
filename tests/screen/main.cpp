// The on-screen tests, or with --serve-main-window the real main window on scripted folders for a
// client on the accessibility bus: it prints "primary=<folder>" once the window shows and quits when its
// standard input closes. A second argument serves it over a hostile card (see hostileCard):
//   hostile    the card, with a sidecar named to forge a warning line, and a file added to it while it
//              is copied;
//   unplugged  the card, whose drive is gone by the time its job starts;
//   long-unplugged  the same with a card named by the longest volume label (longCard), in the
//              smallest window, 920 x 680;
//   first-run  the card mounted, a destination set and Date + Label naming, no source chosen yet;
//   gone       no card: the source offered is a folder named with an escape sequence and a line feed
//              (goneSource), which the client removes before it inspects the copy.
#include "ScreenTestSupport.h"
#include "app/BrimvaleApp.h"
#include "engine/CopyVolumeIdentity.h"
#include "engine/FolderNamingMode.h"
#include "support/DropFolder.h"
#include "support/ServedWindow.h"
#include "support/TempDir.h"
#include "support/WidgetTestMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMetaObject>
#include <QPointer>
#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace {

// The card mounted under this name; the file added to it while it is copied: each would reverse or
// recolour what a window shows of it if it reached the screen raw.
const std::string hostileCard = "EVIL\x1b[31m\u202E1MAC";
const std::string hostileAddedFile = "new\x1b[2J\u202Egepj.mp4";
// A clip's sidecar without its clip, named so that its warning would read as two.
const std::string forgingSidecar = "B002\nPreflight: Ready - no warnings.XML";
const std::string goneSource = "gone_\x1b[31m\nNEXT";
// A 43-character volume label, the most a camera card's file system takes.
const std::string longCard = "SANDISK_EXTREME_PRO_PORTABLE_SSD_4TB_CARD10";

int serveMainWindow(int argc, char** argv) {
    using namespace brimvale;
    const std::string mode = argc > 2 ? argv[2] : "";
    QApplication application(argc, argv);
    BrimvaleApp::prepareApplication(application);
    testsupport::TempDir disk;
    auto picker = std::make_shared<brimvale::testing::ScriptedFolderPicker>();
    const bool gone = mode == "gone";
    const bool hostile = !mode.empty() && !gone;
    const bool longName = mode == "long-unplugged";
    const auto card =
        hostile ? brimvale::testing::makeCard(
                      disk.makeFolder("mounts/" + (longName ? longCard : hostileCard)), 6, 256 * 1024)
                : brimvale::testing::makeCard(disk.makeFolder(gone ? goneSource : "A001_CARD"), 3, 64 * 1024);
    const auto primary = disk.makeFolder("SSD_Shuttle_A");
    picker->answer(brimvale::testing::ScriptedFolderPicker::sourceRole, card);
    picker->answer(brimvale::testing::ScriptedFolderPicker::primaryRole, primary);
    auto environment = brimvale::testing::screenEnvironment(disk.path(), picker);
    if (hostile) {
        // Mounted where the window looks for cards (mount points need no escaping for these bytes).
        std::ofstream(environment.mounts.mountInfoFile)
            << "40 30 8:17 / " << card.native() << " rw,nosuid,nodev - exfat /dev/sdb1 rw\n";
    }
    if (mode == "hostile") {
        disk.makeFile(
            std::filesystem::path("mounts") / hostileCard / "CONTENTS" / "CLIPS001" / forgingSidecar, 16);
        // The file appears once the copy has begun: the check after the copy finds it added.
        auto added = std::make_shared<std::atomic<bool>>(false);
        environment.runReportPoster = [added, file = card / "DCIM" / hostileAddedFile](Task report, bool) {
            if (!added->exchange(true)) {
                std::ofstream(file, std::ios::binary) << "added while copying";
            }
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(report), Qt::QueuedConnection);
        };
    } else if (mode == "unplugged" || longName) {
        // The card's drive as captured when the job was queued, which no mounted drive shows any more.
        environment.jobEnvironment.captureVolumeIdentity = [card](const std::filesystem::path& at) {
            return at == card ? std::optional(CopyVolumeIdentity{card, "0000-CARD-GONE", std::nullopt})
                              : CopyVolumeIdentity::capture(at);
        };
    }
    int exitCode = 0;
    {
        BrimvaleApp app(std::move(environment));
        if (mode == "first-run") {
            testsupport::dropFolder(app.model(), DropRole::destination, primary);
            app.model().setNamingMode(FolderNamingMode::cameraRoll);
        }
        QPointer<QMainWindow> window = app.openMainWindow();
        if (longName) {
            window->resize(920, 680);
        }
        if (hostile) {
            // A desktop's window manager activates a new window; the virtual display has none.
            window->activateWindow();
        }
        testsupport::ServedWindow served("primary=" + primary.string());
        exitCode = QApplication::exec();
        delete window.data();
    }
    return exitCode;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--serve-main-window") == 0) {
        return serveMainWindow(argc, argv);
    }
    return brimvale::testsupport::runWidgetTests(argc, argv);
}
