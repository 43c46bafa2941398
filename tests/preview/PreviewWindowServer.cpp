#include "PreviewWindowServer.h"

#include "PreviewTestSupport.h"
#include "model/AppModel.h"
#include "model/desktop/NotificationPermission.h"
#include "platform/UiThread.h"
#include "preview/CameraCardPreviewView.h"
#include "support/ServedWindow.h"

#include <QApplication>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace brimvale::test {

int servePreviewWindow(int argc, char** argv) {
    if (argc != 4 || std::strcmp(argv[1], "--serve-preview-window") != 0) {
        return -1;
    }
    QApplication application(argc, argv);
    // As in the program: a call that can reach a drive made on the window's thread aborts the run.
    const platform::UiThread uiThread;
    // The name the client finds the application by on the bus.
    QApplication::setApplicationName(QStringLiteral("Brimvale"));
    const std::filesystem::path scratch = argv[3];
    AppModel::Environment environment;
    environment.preferences = std::make_shared<PreferencesStore>(scratch / "settings.ini");
    environment.mounts.mountInfoFile = scratch / "mountinfo";
    std::ofstream(environment.mounts.mountInfoFile).flush();
    environment.mounts.mountRoots = {scratch / "mounts"};
    environment.notificationPermission = std::make_shared<DBusNotificationPermission>(
        QStringLiteral("unix:path=/nonexistent/brimvale-test-bus"));
    int exitCode = 0;
    {
        AppModel model(std::move(environment));
        model.setCameraPreviewSourceURL(std::filesystem::path(argv[2]));
        PreviewStoreOptions options = PreviewStoreOptions::standard();
        options.tools = installedTools();
        options.temporaryDirectory = scratch;
        CameraCardPreviewView view(model, options);
        view.setWindowTitle(QStringLiteral("Media Preview"));
        view.resize(1500, 940);
        view.show();
        // A desktop's window manager activates a new window; the virtual display has none.
        view.activateWindow();
        testsupport::ServedWindow served("ready");
        exitCode = QApplication::exec();
    }
    return exitCode;
}

} // namespace brimvale::test
