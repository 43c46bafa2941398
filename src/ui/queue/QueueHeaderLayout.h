#pragma once

namespace brimvale {

// Below the breakpoint (1320 while a batch runs, else 1120) the header takes two rows.
bool queueHeaderUsesTwoRows(double headerWidth, bool isBatchRunning);

} // namespace brimvale
