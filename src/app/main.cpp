#include "app/BrimvaleApp.h"
#include "app/FolderChooserProcess.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "media/TemporaryFile.h"
#include "platform/OpenFileLimit.h"
#include "platform/StopGrace.h"
#include "platform/UiThread.h"

#include <QApplication>
#include <QCoreApplication>
#include <QObject>
#include <string_view>

namespace {

int runApplication(QApplication& application) {
    brimvale::BrimvaleApp::prepareApplication(application);
    brimvale::SingleInstance instance;
    if (!instance.claim()) {
        // The running instance shows its window instead.
        return 0;
    }
    // A run that quit while its work was stuck on a card could not remove that work's temporary files.
    brimvale::removeAbandonedTemporaryFiles(brimvale::defaultTemporaryDirectory());
    brimvale::BrimvaleApp app;
    app.followDesktopMotionSetting();
    app.quitOnTerminationSignals();
    QObject::connect(&instance, &brimvale::SingleInstance::activationRequested, &instance,
                     [&app] { app.showMainWindow(); });
    // Quitting waits at most a short grace time for calls stuck on a drive; the process may still
    // linger until such a call returns, and must not keep a new launch from opening its window.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &instance,
                     [&instance] { instance.release(); });
    app.openMainWindow();
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == brimvale::folderChooserFlag) {
        return brimvale::runFolderChooserProcess(argc, argv);
    }
    brimvale::TerminationSignals::blockInNewThreads();
    brimvale::platform::raiseOpenFileLimit();
    const brimvale::platform::UiThread uiThread;
    int code = 0;
    {
        // Gone before the process ends, so that its windows go with their display connection even while a
        // thread left behind keeps the process from ending.
        QApplication application(argc, argv);
        code = runApplication(application);
    }
    // A thread left behind in a call on a drive may return while static objects are destroyed.
    return brimvale::platform::endProcess(code);
}
