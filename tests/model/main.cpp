#include "support/QtTestMain.h"

int main(int argc, char** argv) {
    // The model's objects need an application object and its event loop on the main thread.
    return brimvale::testsupport::runTestsWithApplication(argc, argv);
}
