#include "support/QtTestMain.h"

int main(int argc, char** argv) {
    // Bus replies arrive through the application's event loop on the main thread.
    return brimvale::testsupport::runTestsWithApplication(argc, argv);
}
