/*
 * Combines the latest report of each destination into one progress value. The tracker stores each
 * incoming report under its destination index, replacing the previous one, and merges a snapshot
 * of them all, so each update returns the state of the whole job.
 */
#include "model/ProgressMerge.h"

#include <algorithm>
#include <string>

namespace brimvale {

CopyProgress mergeDestinationProgress(const std::map<int, CopyProgress>& latestByDestination,
                                      int destinationCount) {
    // A count below 1 is raised to 1, which keeps the division below valid.
    const int count = std::max(destinationCount, 1);
    std::int64_t processed = 0;
    bool everyReportHasBytes = true;
    std::int64_t totals = 0;
    int knownTotals = 0;
    double fractions = 0;
    int verifying = 0;
    bool anyCopying = false;
    for (const auto& [index, report] : latestByDestination) {
        if (report.bytesProcessed) {
            processed += *report.bytesProcessed;
        } else {
            everyReportHasBytes = false;
        }
        if (report.totalBytes) {
            totals += *report.totalBytes;
            ++knownTotals;
        }
        fractions += report.fractionCompleted;
        if (report.phase == CopyPhase::copying) {
            anyCopying = true;
        } else {
            ++verifying;
        }
    }
    const bool totalsComplete = knownTotals == count;

    CopyProgress merged;
    // Dividing by the expected count, not by the reports received, keeps a silent destination in
    // the mean: with two destinations and a single report of 0.5, the result is 0.25.
    merged.fractionCompleted = std::clamp(fractions / count, 0.0, 1.0);
    merged.phase = anyCopying ? CopyPhase::copying : CopyPhase::verifying;
    merged.message = anyCopying ? std::string("Copying to primary and backup destinations...")
                                : "Verifying " + std::to_string(verifying) + "/" + std::to_string(count) +
                                      " destination(s)...";
    if (totalsComplete || everyReportHasBytes) {
        merged.bytesProcessed = processed;
    }
    // The total is given only when all destinations have stated theirs; a partial sum would make
    // the job look smaller than it is.
    if (totalsComplete) {
        merged.totalBytes = totals;
    }
    return merged;
}

CopyProgress DualDestinationProgressTracker::update(int destinationIndex, const CopyProgress& progress) {
    std::map<int, CopyProgress> snapshot;
    {
        std::lock_guard lock(mutex_);
        latestByDestination_[destinationIndex] = progress;
        // Copied under the lock and merged after it is released, so engine threads wait for each
        // other only briefly.
        snapshot = latestByDestination_;
    }
    return mergeDestinationProgress(snapshot, destinationCount_);
}

} // namespace brimvale
