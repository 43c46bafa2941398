#pragma once

#include "playback/AudioMeterEnvelope.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace brimvale {

// Bars of the whole-clip waveform.
inline constexpr std::size_t waveformBarCount = 360;

// Lifts quiet material for display: a gain that brings the peak to 0.85 (1 to 8 times), then a 0.7
// power curve, limited to 0 to 1. An empty list or one without a value above 0 is returned as it is.
std::vector<float> normalizeWaveformForDisplay(std::vector<float> values);

// The largest value of all channels per window, normalised for display; empty without a first channel.
std::vector<float> mergeWaveform(const AudioMeterEnvelope& envelope);

// Spreads `incoming` over `outputCount` bars and raises each bar to the largest value it covers; bars
// are never lowered. `existing` is kept when it has exactly `outputCount` bars, else zeros are used.
std::vector<float> mergeTimelineWaveform(const std::vector<float>& existing,
                                         const std::vector<float>& incoming, std::size_t outputCount);

// Writes a segment's values over the bars its time span covers on the 360-bar timeline of a source;
// the other bars stay. Without a usable source duration the segment's values are the waveform (unless
// one exists already).
std::vector<float> mergeSegmentWaveform(const std::vector<float>& existing,
                                        const std::vector<float>& segmentSamples, double segmentStart,
                                        double segmentDuration, std::optional<double> sourceDuration);

} // namespace brimvale
