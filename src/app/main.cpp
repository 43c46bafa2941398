#include "app/BrimvaleApp.h"
#include "platform/OpenFileLimit.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>

int main(int argc, char** argv) {
    brimvale::platform::raiseOpenFileLimit();
    QApplication application(argc, argv);
    brimvale::BrimvaleApp::prepareApplication(application);
    brimvale::BrimvaleApp app;
    QPointer<QMainWindow> window = app.openMainWindow();
    QApplication::exec();
    // Views go before the model they show; the model then stops and joins its runs.
    delete window.data();
    return 0;
}
