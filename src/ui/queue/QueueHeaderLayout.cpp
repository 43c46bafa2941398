/*
 * Chooses between one and two header rows by width and batch state.
 */
#include "ui/queue/QueueHeaderLayout.h"

namespace brimvale {

bool queueHeaderUsesTwoRows(double headerWidth, bool isBatchRunning) {
    const double breakpoint = isBatchRunning ? 1320 : 1120;
    // A width equal to the breakpoint keeps one row; NaN gives two.
    return !(headerWidth >= breakpoint);
}

} // namespace brimvale
