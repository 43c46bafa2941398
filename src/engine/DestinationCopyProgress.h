#pragma once

#include "engine/CopyRecords.h"

#include <cstdint>
#include <optional>
#include <string>

namespace brimvale {

// One destination's progress row of a job.
struct DestinationCopyProgress {
    // "Primary" or "Backup".
    std::string title;
    // Absent before the first progress report.
    std::optional<CopyPhase> phase;
    double progress = 0;
    std::string detailText;
    std::int64_t bytesCopied = 0;
    std::optional<std::int64_t> totalBytes;
    std::optional<double> speedBytesPerSecond;

    // Doubles compare numerically, so a row holding NaN equals no row, itself included.
    bool operator==(const DestinationCopyProgress&) const = default;
};

} // namespace brimvale
