/*
 * Turns the numbers behind the audio meters, scrubber, waveform and time labels into fractions,
 * positions, rectangles and text. The functions keep no state. The meter functions share one
 * decibel scale, from -60 to +4, so a bar, its peak marker and its readout agree on where the ends
 * lie. limitedFraction is the common guard against NaN and out-of-range fractions, and wholeNumber
 * rounds the meter and progress values that are printed.
 */
#include "preview/PlayerPanelMapping.h"

#include "playback/AudioMeters.h"
#include "preview/PreviewClipTexts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brimvale {

namespace {

constexpr double floorDB = meterFloorDB;
constexpr double ceilingDB = meterCeilingDB;
constexpr double rangeDB = ceilingDB - floorDB;

// Rounds halves away from zero, within a range llround can always represent.
long long wholeNumber(double value) {
    // The value must not be NaN, which clamp lets through; meterReadout and buildProgressPercent
    // both replace NaN before they call.
    return std::llround(std::clamp(value, -1e12, 1e12));
}

} // namespace

double meterFill(float level) {
    // Written as a negation so that NaN also ends here, before the logarithm.
    if (!(level > 0)) {
        return 0;
    }
    const double decibels = 20 * std::log10(static_cast<double>(level));
    if (!(decibels >= floorDB)) {
        return 0;
    }
    // A level of 0.5 is about -6 dB, so (-6 + 60) / 64 fills about 0.84 of the bar.
    return (std::min(decibels, ceilingDB) - floorDB) / rangeDB;
}

double meterFillDecibels(double fill) {
    return floorDB + limitedFraction(fill) * rangeDB;
}

double meterPeakPosition(float peakDB) {
    if (std::isnan(peakDB)) {
        return 0;
    }
    if (peakDB >= ceilingDB) {
        return 1;
    }
    return (std::max(static_cast<double>(peakDB), floorDB) - floorDB) / rangeDB;
}

QString meterReadout(float peakDB) {
    // Undefined and infinite peaks read as the end of the scale their marker sits at.
    double value = peakDB;
    if (std::isnan(peakDB) || peakDB == -std::numeric_limits<float>::infinity()) {
        value = floorDB;
    } else if (std::isinf(peakDB)) {
        value = ceilingDB;
    }
    // Finite peaks are not held to the scale: -75 prints as it is, while its marker sits at 0.
    return QString::asprintf("%lld", wholeNumber(value));
}

QString meterChannelCount(int channels) {
    return QString::asprintf("%lldch", static_cast<long long>(std::max(channels, 1)));
}

double limitedFraction(double fraction) {
    return std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
}

double timelineProgress(double currentTime, double duration) {
    if (!(duration > 0) || std::isnan(currentTime)) {
        return 0;
    }
    // Not limited here: 12 s of 10 s gives 1.2, which scrubberPlayheadX brings back to 1.
    return currentTime / duration;
}

QString buildProgressPercent(double progress) {
    return QString::asprintf("%lld%%", wholeNumber(limitedFraction(progress) * 100));
}

double scrubberFraction(double x, double width) {
    const double strip = width >= 1 ? width : 1;
    return limitedFraction(x / strip);
}

double scrubberPlayheadX(double progress, double width) {
    const double strip = width >= 1 ? width : 1;
    return std::max(strip * limitedFraction(progress) - 1, 0.0);
}

double scrubberSeekSeconds(double fraction, double duration) {
    const double length = duration > 0 && std::isfinite(duration) ? duration : 0;
    return limitedFraction(fraction) * length;
}

std::vector<QRectF> waveformBars(const std::vector<float>& samples, double width, double height) {
    if (samples.empty() || !(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) {
        return {};
    }
    const auto n = samples.size();
    // A canvas 400 wide gets 200 bars of 1.5 points; one 100 wide gets 80, whose 0.75 is raised to
    // 1.
    const auto count = std::max(static_cast<std::size_t>(std::floor(0.5 * width)), std::size_t{80});
    const double barWidth = std::max(width / static_cast<double>(count) - 0.5, 1.0);
    const double centre = 0.5 * height;
    const double scale = 0.46 * height;
    std::vector<QRectF> bars;
    bars.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Integer arithmetic: floor(i / B * n) without rounding drift.
        const std::size_t first = i * n / count;
        // With fewer samples than bars, first + 1 keeps the range from being empty: 50 samples on
        // 80 bars make bars 0 and 1 both read sample 0.
        const std::size_t end = std::min(std::max((i + 1) * n / count, first + 1), n);
        float peak = 0;
        for (std::size_t s = first; s < end; ++s) {
            // NaN compares false and is passed over.
            if (samples[s] > peak) {
                peak = samples[s];
            }
        }
        const double half = std::max(std::min(static_cast<double>(peak), 1.0) * scale, 1.5);
        bars.emplace_back(static_cast<double>(i) / static_cast<double>(count) * width, centre - half,
                          barWidth, 2 * half);
    }
    return bars;
}

QString timelineTimeText(double seconds) {
    const double value = std::isnan(seconds) ? 0 : std::max(seconds, 0.0);
    if (!std::isfinite(value)) {
        return QStringLiteral("0:00");
    }
    const auto text = timeFormatter(value);
    return text && !text->empty() ? QString::fromStdString(*text) : QStringLiteral("0:00");
}

} // namespace brimvale
