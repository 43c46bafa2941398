#include "support/WidgetTestMain.h"

int main(int argc, char** argv) {
    // The store posts its results to the application's event loop on the main thread; the preview
    // window's widgets need a widget application.
    return brimvale::testsupport::runWidgetTests(argc, argv);
}
