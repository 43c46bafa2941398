/*
 * Turns a playback time into meter levels and held peaks. One of the two ratio functions places
 * the time in an envelope as 0 to 1, meterLevels picks each channel's window at that ratio, and
 * PeakHoldState::apply converts the levels to decibels and holds them. Only the hold state lasts
 * between calls.
 */
#include "playback/AudioMeters.h"

#include <algorithm>
#include <cmath>

namespace brimvale {

namespace {

constexpr float smallestLevel = 0.0001F;
constexpr double shortestLength = 0.1;

// 0 ... 1; 0 for a ratio that is not a number.
double limitedRatio(double ratio) {
    return ratio > 0 ? std::min(ratio, 1.0) : 0.0;
}

} // namespace

float meterDecibels(float level) {
    // Written so that a level that is not a number lands on the floor.
    const float limited = level > smallestLevel ? std::min(level, 1.0F) : smallestLevel;
    // The lower limit keeps the logarithm finite: 0.0001 gives -80 dB, which the clamp raises to
    // -60. A level of 0.5 gives about -6 dB.
    return std::clamp(20.0F * std::log10(limited), meterFloorDB, meterCeilingDB);
}

double playbackEnvelopeRatio(double currentTime, double windowStart, double windowDuration,
                             double envelopeDuration) {
    const double local = std::max(currentTime - windowStart, 0.0);
    const double envelope = envelopeDuration > 0 ? envelopeDuration : windowDuration;
    // Time 12 in a window starting at 10 and lasting 8, with an envelope of 4, gives 2 / 4 = 0.5.
    const double length = std::min(windowDuration, envelope);
    return limitedRatio(local / std::max(length, shortestLength));
}

double sourceEnvelopeRatio(double currentTime, double playbackDuration, double envelopeDuration) {
    const double duration =
        std::max(playbackDuration > 0 ? playbackDuration : envelopeDuration, shortestLength);
    return limitedRatio(currentTime / duration);
}

MeterLevels meterLevels(const AudioMeterEnvelope& envelope, double ratio,
                        const std::vector<bool>& channelEnabled) {
    MeterLevels levels{};
    ratio = ratio >= 0 ? std::min(ratio, 1.0) : 0.0;
    const std::size_t channels = std::min(envelope.channels.size(), audioMeterCount);
    for (std::size_t k = 0; k < channels; ++k) {
        const auto& list = envelope.channels[k];
        if (list.empty()) {
            continue;
        }
        const std::size_t last = list.size() - 1;
        // Five windows at ratio 0.4 give 4 * 0.4 = 1.6, so index 2.
        const auto nearest = static_cast<std::size_t>(std::llround(static_cast<double>(last) * ratio));
        const float value = list[std::min(last, nearest)];
        float v = value > 0 ? std::min(value, 1.0F) : 0.0F;
        if (k < channelEnabled.size() && !channelEnabled[k]) {
            v = 0;
        }
        levels[k] = v;
    }
    return levels;
}

void PeakHoldState::apply(const MeterLevels& levels, Clock::time_point now) {
    for (std::size_t t = 0; t < audioMeterCount; ++t) {
        const float decibels = meterDecibels(levels[t]);
        // An equal level also passes and renews the hold; a lower one has to wait until the hold
        // runs out.
        if (decibels >= peakHoldDB[t] || now >= holdUntil[t]) {
            peakHoldDB[t] = decibels;
            holdUntil[t] = now + meterPeakHoldTime;
        }
    }
}

} // namespace brimvale
