// The on-screen tests, or with --serve-main-window the real main window on scripted folders for a
// client on the accessibility bus: it prints "primary=<folder>" once the window shows and quits when its
// standard input closes.
#include "ScreenTestSupport.h"
#include "app/BrimvaleApp.h"
#include "support/ServedWindow.h"
#include "support/TempDir.h"
#include "support/WidgetTestMain.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <cstring>

namespace {

int serveMainWindow(int argc, char** argv) {
    using namespace brimvale;
    QApplication application(argc, argv);
    BrimvaleApp::prepareApplication(application);
    testsupport::TempDir disk;
    auto picker = std::make_shared<brimvale::testing::ScriptedFolderPicker>();
    const auto card = brimvale::testing::makeCard(disk.makeFolder("A001_CARD"), 3, 64 * 1024);
    const auto primary = disk.makeFolder("SSD_Shuttle_A");
    picker->answer(brimvale::testing::ScriptedFolderPicker::sourceRole, card);
    picker->answer(brimvale::testing::ScriptedFolderPicker::primaryRole, primary);
    int exitCode = 0;
    {
        BrimvaleApp app(brimvale::testing::screenEnvironment(disk.path(), picker));
        QPointer<QMainWindow> window = app.openMainWindow();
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
