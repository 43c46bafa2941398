#pragma once

#include "playback/AudioMeterEnvelope.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <vector>

namespace brimvale {

inline constexpr std::size_t audioMeterCount = 4;
inline constexpr float meterFloorDB = -60.0F;
inline constexpr float meterCeilingDB = 4.0F;
inline constexpr std::chrono::seconds meterPeakHoldTime{1};

using MeterLevels = std::array<float, audioMeterCount>;

// A level (peak amplitude) in dB: 20 log10 of the level limited to 0.0001 ... 1, then to -60 ... +4.
float meterDecibels(float level);

// Where the playback stands in the envelope of what plays: the time since the active window's start
// over the window's length (the envelope's own duration when shorter), at least 0.1 s, limited to 0...1.
double playbackEnvelopeRatio(double currentTime, double windowStart, double windowDuration,
                             double envelopeDuration);

// Where the playback stands in a whole-clip envelope: the time over the clip's duration (the envelope's
// when the clip's is unknown), at least 0.1 s, limited to 0 ... 1.
double sourceEnvelopeRatio(double currentTime, double playbackDuration, double envelopeDuration);

// The four meters at a ratio of an envelope: each channel's window nearest the ratio (halves away from
// zero), limited to 0 ... 1; 0 for a muted channel, a channel the envelope lacks or an empty list.
MeterLevels meterLevels(const AudioMeterEnvelope& envelope, double ratio,
                        const std::vector<bool>& channelEnabled);

// Held peaks: a peak stays for a second after it was last reached or raised, then drops to the level
// of that moment, which is held again.
struct PeakHoldState {
    using Clock = std::chrono::steady_clock;

    std::array<float, audioMeterCount> peakHoldDB{meterFloorDB, meterFloorDB, meterFloorDB, meterFloorDB};
    // The distant past when nothing is held.
    std::array<Clock::time_point, audioMeterCount> holdUntil{
        Clock::time_point::min(), Clock::time_point::min(), Clock::time_point::min(),
        Clock::time_point::min()};

    void apply(const MeterLevels& levels, Clock::time_point now);

    bool operator==(const PeakHoldState&) const = default;
};

} // namespace brimvale
