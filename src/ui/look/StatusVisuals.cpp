/*
 * Maps a job's status to the look of its queue row, and a time in seconds to the position of its
 * animations. The functions keep no state: the same arguments give the same answer, so a caller
 * can ask again on each repaint. Paused, reduced-motion and non-finite inputs are turned into
 * fixed poses here, not by the caller.
 */
#include "ui/look/StatusVisuals.h"

#include "ui/look/ProgressTexts.h"

#include <cmath>

namespace brimvale {

StatusBadgeStyle statusLabel(BatchJobStatus status, bool verificationCompleted, bool sourceChanged) {
    switch (status) {
    case BatchJobStatus::queued:
        return {"Queued", NamedColor::blue};
    case BatchJobStatus::copying:
        return {"Copying", NamedColor::orange};
    case BatchJobStatus::verifying:
        return {"Verifying", NamedColor::teal};
    case BatchJobStatus::done:
        // A changed source outranks verification: a verified job whose source changed reads
        // "Review" in orange, not "Verified" in green.
        if (sourceChanged) {
            return {"Review", NamedColor::orange};
        }
        return {verificationCompleted ? "Verified" : "Copied", NamedColor::green};
    case BatchJobStatus::failed:
        return {"Failed", NamedColor::red};
    case BatchJobStatus::cancelled:
        return {"Stopped", NamedColor::gray};
    case BatchJobStatus::waitingForDrive:
        return {"Waiting for Drive", NamedColor::orange};
    }
    // Reached only by a value outside the named statuses; it then looks like a queued job.
    return {"Queued", NamedColor::blue};
}

BarGradient barGradientColors(BatchJobStatus status) {
    switch (status) {
    case BatchJobStatus::queued:
        return {{NamedColor::blue, 0.6}, {NamedColor::blue, 1}};
    case BatchJobStatus::copying:
        return {{NamedColor::orange, 0.9}, {NamedColor::red, 0.75}};
    case BatchJobStatus::verifying:
        return {{NamedColor::teal, 0.85}, {NamedColor::green, 0.75}};
    case BatchJobStatus::done:
        return {{NamedColor::green, 0.85}, {NamedColor::mint, 1}};
    case BatchJobStatus::failed:
        return {{NamedColor::red, 0.9}, {NamedColor::red, 1}};
    case BatchJobStatus::cancelled:
        return {{NamedColor::gray, 0.8}, {NamedColor::gray, 1}};
    case BatchJobStatus::waitingForDrive:
        return {{NamedColor::orange, 0.65}, {NamedColor::orange, 1}};
    }
    return {{NamedColor::blue, 0.6}, {NamedColor::blue, 1}};
}

bool showsShimmer(BatchJobStatus status, bool isPaused, bool reduceMotion, double progress) {
    const bool working = status == BatchJobStatus::copying || status == BatchJobStatus::verifying;
    // The comparison is strict, so a progress of exactly 0.01 still shows no highlight.
    return working && !isPaused && !reduceMotion && clampedFraction(progress) > 0.01;
}

NamedColor percentColor(BatchJobStatus status) {
    switch (status) {
    case BatchJobStatus::done:
        return NamedColor::green;
    case BatchJobStatus::failed:
        return NamedColor::red;
    case BatchJobStatus::cancelled:
        return NamedColor::gray;
    default:
        return NamedColor::primary;
    }
}

double flowPhase(bool isPaused, bool reduceMotion, double t) {
    if (isPaused || reduceMotion || !std::isfinite(t)) {
        return 0.5;
    }
    // fmod keeps the sign of t, so a negative time is moved up one cycle: -0.45 becomes 1.35,
    // which is phase 0.75.
    const double cycle = std::fmod(t, 1.8);
    return (cycle < 0 ? cycle + 1.8 : cycle) / 1.8;
}

double flowPacketX(double phase, int k, double width) {
    // Packets sit a third of a cycle apart and wrap. Phase 0.5 with k = 2 gives 1.167, so f is
    // 0.167, and a width of 100 puts the packet at x = 20.
    const double shifted = phase + k / 3.0;
    const double f = shifted - std::floor(shifted);
    return 6 + f * (width - 16);
}

PulseAppearance pulseBoltAppearance(bool isActive, bool reduceMotion, double t) {
    if (reduceMotion) {
        return isActive ? PulseAppearance{0.675, 0.98} : PulseAppearance{0.35, 1.0};
    }
    if (!isActive || !std::isfinite(t)) {
        return {0.35, 1.0};
    }
    // The sine is mapped to 0..1, so opacity runs from 0.4 to 0.95 and scale from 0.92 to 1.04.
    // The reduced-motion pose above, 0.675 and 0.98, is the middle of both ranges.
    const double pulse = (std::sin(8 * t) + 1) / 2;
    return {0.4 + 0.55 * pulse, 0.92 + 0.12 * pulse};
}

} // namespace brimvale
