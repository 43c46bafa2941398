#include "app/TerminationSignals.h"
#include "support/WidgetTestMain.h"

int main(int argc, char** argv) {
    // As the program does: only the listening thread takes a termination signal, never a thread stuck
    // in a call on a drive.
    brimvale::TerminationSignals::blockInNewThreads();
    return brimvale::testsupport::runWidgetTests(argc, argv);
}
