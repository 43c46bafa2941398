/*
 * Turns peak lists into bars for drawing. Channels are merged into one normalised waveform, while
 * pieces arriving for a timeline are resampled onto a fixed number of bars, either raising the
 * bars already there or overwriting them. Both timeline merges take the largest value in each
 * bar's span and return a new list, without normalising it.
 */
#include "playback/WaveformMath.h"

#include <algorithm>
#include <cmath>

namespace brimvale {

namespace {

constexpr float targetPeak = 0.85F;
constexpr float smallestGain = 1.0F;
constexpr float largestGain = 8.0F;
constexpr float curve = 0.7F;

// The largest of values[lo, hi) for bar `index` of `count` spread over the values. The index is multiplied
// before it is divided, so that a bar's bounds are exact where they fall on whole values.
std::optional<float> spanPeak(const std::vector<float>& values, std::size_t index, std::size_t count) {
    const double n = static_cast<double>(values.size());
    const double bars = static_cast<double>(count);
    // With 10 values over 4 bars, bar 1 runs from 2.5, cut to 2, up to 5, and so covers values 2
    // to 4.
    const auto lo = static_cast<std::size_t>(static_cast<double>(index) * n / bars);
    const auto hi =
        std::min(values.size(), static_cast<std::size_t>(static_cast<double>(index + 1) * n / bars));
    // With fewer values than bars some spans are empty: 2 values over 4 bars land in bars 1 and 3
    // only.
    if (lo >= hi) {
        return std::nullopt;
    }
    return *std::max_element(values.begin() + static_cast<std::ptrdiff_t>(lo),
                             values.begin() + static_cast<std::ptrdiff_t>(hi));
}

} // namespace

std::vector<float> normalizeWaveformForDisplay(std::vector<float> values) {
    if (values.empty()) {
        return values;
    }
    const float peak = *std::max_element(values.begin(), values.end());
    // Written as a negation so that a NaN peak is turned away too.
    if (!(peak > 0)) {
        return values;
    }
    // A peak of 0.5 gets gain 1.7 and ends near 0.89 after the curve; a peak of 0.05 would need
    // 17, is held to 8 and ends near 0.53.
    const float gain = std::clamp(targetPeak / peak, smallestGain, largestGain);
    for (float& v : values) {
        // Negative values are raised to 0 first, because a fractional power of a negative number
        // is NaN.
        v = std::clamp(std::pow(std::max(v, 0.0F) * gain, curve), 0.0F, 1.0F);
    }
    return values;
}

std::vector<float> mergeWaveform(const AudioMeterEnvelope& envelope) {
    if (envelope.channels.empty() || envelope.channels.front().empty()) {
        return {};
    }
    // The first channel sets the length: longer channels are cut to it, shorter ones add nothing
    // past their end.
    const std::size_t n = envelope.channels.front().size();
    std::vector<float> merged(n, 0.0F);
    for (const auto& channel : envelope.channels) {
        for (std::size_t j = 0; j < std::min(channel.size(), n); ++j) {
            merged[j] = std::max(merged[j], channel[j]);
        }
    }
    return normalizeWaveformForDisplay(std::move(merged));
}

std::vector<float> mergeTimelineWaveform(const std::vector<float>& existing,
                                         const std::vector<float>& incoming, std::size_t outputCount) {
    if (incoming.empty()) {
        return existing;
    }
    std::vector<float> bars =
        existing.size() == outputCount ? existing : std::vector<float>(outputCount, 0.0F);
    for (std::size_t i = 0; i < outputCount; ++i) {
        if (const auto peak = spanPeak(incoming, i, outputCount)) {
            bars[i] = std::max(bars[i], *peak);
        }
    }
    return bars;
}

std::vector<float> mergeSegmentWaveform(const std::vector<float>& existing,
                                        const std::vector<float>& segmentSamples, double segmentStart,
                                        double segmentDuration, std::optional<double> sourceDuration) {
    // The negated comparisons also reject NaN.
    if (!sourceDuration || !std::isfinite(*sourceDuration) || !(*sourceDuration > 0) ||
        segmentSamples.empty() || !(segmentDuration > 0)) {
        return existing.empty() ? segmentSamples : existing;
    }
    const double source = *sourceDuration;
    constexpr auto bars = static_cast<double>(waveformBarCount);
    std::vector<float> timeline =
        existing.size() == waveformBarCount ? existing : std::vector<float>(waveformBarCount, 0.0F);
    // For a 90 second source, a segment from 45 lasting 22.5 seconds starts at bar 180 and ends
    // before bar 270, so it fills 90 bars.
    const double startBar = std::trunc(segmentStart / source * bars);
    const auto first = static_cast<std::size_t>(std::clamp(startBar < 1 ? 0.0 : startBar, 0.0, bars - 1));
    const double e = (segmentStart + segmentDuration) / source;
    const auto end = static_cast<std::size_t>(e < 0 ? 0.0 : std::ceil(std::min(e, 1.0) * bars));
    // Even a very short segment gets one bar.
    const std::size_t stop = end < waveformBarCount ? std::max(end, first + 1) : waveformBarCount;
    const std::size_t count = std::max<std::size_t>(stop - first, 1);
    for (std::size_t i = 0; i < count && first + i < waveformBarCount; ++i) {
        if (const auto peak = spanPeak(segmentSamples, i, count)) {
            // Replaces the bar rather than raising it, so a segment read again can lower it; a bar
            // whose span holds no value keeps what it had.
            timeline[first + i] = *peak;
        }
    }
    return timeline;
}

} // namespace brimvale
