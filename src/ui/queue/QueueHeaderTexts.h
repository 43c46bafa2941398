#pragma once

#include "engine/ChecksumMode.h"

#include <optional>
#include <string>

namespace brimvale {

// "All tasks left: <time>", "+" when some job has no estimate; nothing while no batch runs.
std::optional<std::string> aggregateTimeLeftSummary(bool isBatchRunning, std::optional<double> estimate,
                                                    bool hasUnknownTaskTimeRemaining);

// "Checksum: Off (Fastest)", "Checksum: MD5", "Checksum: SHA-256".
std::string checksumSummaryText(ChecksumMode mode);

} // namespace brimvale
