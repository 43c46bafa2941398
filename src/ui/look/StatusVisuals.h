#pragma once

#include "engine/BatchJobStatus.h"
#include "ui/look/Palette.h"

#include <QColor>
#include <string>

namespace brimvale {

// A named colour at an opacity.
struct Tint {
    NamedColor name = NamedColor::clear;
    double opacity = 1.0;

    QColor toColor() const { return color(name, opacity); }
    bool operator==(const Tint&) const = default;
};

// The word and colour of a job's status capsule; the status palette of the whole queue.
struct StatusBadgeStyle {
    std::string word;
    NamedColor color = NamedColor::gray;

    bool operator==(const StatusBadgeStyle&) const = default;
};

// `sourceChanged` and `verificationCompleted` matter only for a finished job.
StatusBadgeStyle statusLabel(BatchJobStatus status, bool verificationCompleted, bool sourceChanged);

// Leading and trailing colour of the progress fill.
struct BarGradient {
    Tint leading;
    Tint trailing;

    bool operator==(const BarGradient&) const = default;
};

BarGradient barGradientColors(BatchJobStatus status);

// The moving highlight runs only on a working, unpaused job with visible progress, and never with
// reduced motion.
bool showsShimmer(BatchJobStatus status, bool isPaused, bool reduceMotion, double progress);

// Colour of the percent text of a job row.
NamedColor percentColor(BatchJobStatus status);

// The copy-flow packets: the cycle position at time `t` (seconds), frozen at the half while paused or
// with reduced motion; and where packet `k` (0, 1, 2) starts across a line `width` wide.
double flowPhase(bool isPaused, bool reduceMotion, double t);
double flowPacketX(double phase, int k, double width);

// Opacity and scale of the pulsing bolt at time `t` (seconds).
struct PulseAppearance {
    double opacity = 0;
    double scale = 1;
};
PulseAppearance pulseBoltAppearance(bool isActive, bool reduceMotion, double t);

} // namespace brimvale
