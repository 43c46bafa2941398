#include "support/QtTestMain.h"

int main(int argc, char** argv) {
    // The store posts its results to the application's event loop on the main thread.
    return brimvale::testsupport::runTestsWithApplication(argc, argv);
}
