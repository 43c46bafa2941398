#pragma once

#include "engine/CopyRecords.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace brimvale {

using ProgressCallback = std::function<void(const CopyProgress&)>;
using ProgressClock = std::function<std::chrono::steady_clock::time_point()>;

// A report within one phase passes when the fraction moved by at least this much...
inline constexpr double minProgressFractionDelta = 0.003;
// ...or when at least this long has passed since the last report.
inline constexpr std::chrono::milliseconds minProgressInterval{120};

// The throttle's memory of the last report that passed; one per run, used on the run's thread only.
struct ProgressEmissionState {
    std::optional<std::chrono::steady_clock::time_point> lastEmitAt;
    std::optional<CopyPhase> lastPhase;
    double lastFraction = -1.0;
};

// How a run's fraction splits between copying and verifying.
struct ProgressWeights {
    double copy = 0;
    double verify = 0;

    static ProgressWeights forVerifyWeight(double verifyWeight) { return {1.0 - verifyWeight, verifyWeight}; }
    // Verification re-reads every file, so it takes a larger share.
    static ProgressWeights checksumVerification() { return forVerifyWeight(0.3); }
    static ProgressWeights nameAndSizeVerification() { return forVerifyWeight(0.08); }
};

// Passes the report to `progress` unless the throttle suppresses it; a forced report always passes.
// An empty clock means the steady clock. Never throws on its own.
void emitProgress(ProgressEmissionState& state, CopyPhase phase, double fractionCompleted,
                  std::string message, bool force, std::optional<std::int64_t> bytesProcessed,
                  std::optional<std::int64_t> totalBytes, const ProgressCallback& progress,
                  const ProgressClock& clock = {});

// The copy share of a run's fraction: by bytes when the run has any, else by completed files.
double copyShareFraction(std::int64_t processedBytes, std::int64_t totalBytes, std::int64_t completedFiles,
                         std::int64_t fileCount, double copyWeight);

} // namespace brimvale
