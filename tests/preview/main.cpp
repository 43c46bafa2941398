#include "HungBuildQuit.h"
#include "PreviewWindowServer.h"
#include "support/WidgetTestMain.h"

int main(int argc, char** argv) {
    if (const int served = brimvale::test::servePreviewWindow(argc, argv); served >= 0) {
        return served;
    }
    if (const int quit = brimvale::test::quitWhileABuildHangs(argc, argv); quit >= 0) {
        return quit;
    }
    // The store posts its results to the application's event loop on the main thread; the preview
    // window's views need a widget application.
    return brimvale::testsupport::runWidgetTests(argc, argv);
}
