#include "support/QtTestMain.h"

#include <QGuiApplication>

// Drawing the report needs fonts, which need an application object; no display is needed.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return brimvale::testsupport::runTestsWithApplication<QGuiApplication>(argc, argv);
}
