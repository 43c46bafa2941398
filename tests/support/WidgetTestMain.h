#pragma once

#include "support/QtTestMain.h"

#include <QApplication>

namespace brimvale::testsupport {

// Widgets need an application object; without a platform chosen by the caller, the offscreen one.
inline int runWidgetTests(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return runTestsWithApplication<QApplication>(argc, argv);
}

} // namespace brimvale::testsupport
