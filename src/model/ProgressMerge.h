#pragma once

#include "engine/CopyRecords.h"

#include <map>
#include <mutex>

namespace brimvale {

// The job's progress from the latest report of each of its destinations. The fraction is the mean of
// the destinations' own fractions (a destination without a report counts as 0), so the verification
// share of each stays in the figure; bytes are summed only for byte counts and speed.
CopyProgress mergeDestinationProgress(const std::map<int, CopyProgress>& latestByDestination,
                                      int destinationCount);

// Merges the reports of the destinations of one run; called from their engine threads.
class DualDestinationProgressTracker final {
public:
    explicit DualDestinationProgressTracker(int destinationCount) : destinationCount_(destinationCount) {}

    DualDestinationProgressTracker(const DualDestinationProgressTracker&) = delete;
    DualDestinationProgressTracker& operator=(const DualDestinationProgressTracker&) = delete;

    CopyProgress update(int destinationIndex, const CopyProgress& progress);

private:
    const int destinationCount_;
    std::mutex mutex_;
    std::map<int, CopyProgress> latestByDestination_;
};

} // namespace brimvale
