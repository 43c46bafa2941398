/*
 * Hands the command line to runWidgetTests, whose result becomes the exit status.
 */
#include "support/WidgetTestMain.h"

int main(int argc, char** argv) {
    return brimvale::testsupport::runWidgetTests(argc, argv);
}
