/*
 * Turns copy counts into a share of the run's fraction and throttles the reports that carry it.
 */
#include "engine/ProgressEmitter.h"

#include <algorithm>
#include <cmath>

namespace brimvale {

void emitProgress(ProgressEmissionState& state, CopyPhase phase, double fractionCompleted,
                  std::string message, bool force, std::optional<std::int64_t> bytesProcessed,
                  std::optional<std::int64_t> totalBytes, const ProgressCallback& progress,
                  const ProgressClock& clock) {
    const auto now = clock ? clock() : std::chrono::steady_clock::now();
    // Within one phase, 0.500 to 0.502 after 50 ms is dropped; after 120 ms it passes.
    const bool suppressed = !force && state.lastEmitAt && state.lastPhase && *state.lastPhase == phase &&
                            std::abs(fractionCompleted - state.lastFraction) < minProgressFractionDelta &&
                            now - *state.lastEmitAt < minProgressInterval;
    if (suppressed) {
        return;
    }
    // Dropped reports leave the state alone, so small steps add up against the last one passed.
    state.lastEmitAt = now;
    state.lastPhase = phase;
    state.lastFraction = fractionCompleted;
    if (progress) {
        progress(CopyProgress{phase, fractionCompleted, std::move(message), bytesProcessed, totalBytes});
    }
}

double copyShareFraction(std::int64_t processedBytes, std::int64_t totalBytes, std::int64_t completedFiles,
                         std::int64_t fileCount, double copyWeight) {
    double raw = 0;
    if (totalBytes > 0) {
        raw = static_cast<double>(processedBytes) / static_cast<double>(totalBytes);
    } else if (fileCount == 0) {
        // An empty run counts as fully copied, which also avoids dividing by zero.
        raw = 1;
    } else {
        raw = static_cast<double>(completedFiles) / static_cast<double>(fileCount);
    }
    // Bytes beyond the total cannot spill into the verify share: with weight 0.7, the result stops
    // at 0.7.
    return std::clamp(raw, 0.0, 1.0) * copyWeight;
}

} // namespace brimvale
