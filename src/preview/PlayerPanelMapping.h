#pragma once

#include <QRectF>
#include <QString>
#include <vector>

namespace brimvale {

// What the player panel draws, computed from the store's numbers. Every function takes any double or
// float, NaN and infinities included, and answers something drawable.

// Part of the meter bar (0 to 1) a linear level fills: -60 dB to +4 dB over the bar; silence,
// negative, NaN levels and anything below -60 dB give 0.
double meterFill(float level);
// The level in dB a part of the bar stands for, the other way round: -60 (also for silence) to +4.
double meterFillDecibels(double fill);
// Where the held peak (dB) sits on the same scale; a peak that is not a number counts as -60.
double meterPeakPosition(float peakDB);
// The held peak in whole dB, halves away from zero; NaN and infinities read as the scale's end.
QString meterReadout(float peakDB);
// The header's channel count: at least 1, then "ch".
QString meterChannelCount(int channels);

// A played fraction limited to 0...1; NaN counts as 0.
double limitedFraction(double fraction);
// The played fraction of the timeline: position over duration when the duration is above 0, else 0.
double timelineProgress(double currentTime, double duration);
// The loading overlay's percentage of a build progress, "43%".
QString buildProgressPercent(double progress);

// The scrubber's fraction for a pointer at `x` on a strip `width` wide (a width below 1 counts as 1).
double scrubberFraction(double x, double width);
// Where the playhead's left edge sits for a played fraction on a strip `width` wide.
double scrubberPlayheadX(double progress, double width);
// The seek target in seconds for a scrubber fraction on a clip of `duration` seconds.
double scrubberSeekSeconds(double fraction, double duration);
// The waveform's bars on a canvas `width` by `height`: one bar per two points, at least 80, each the
// loudest of its samples (limited to 0...1) and at least 3 points high. None without samples.
std::vector<QRectF> waveformBars(const std::vector<float>& samples, double width, double height);

// The elapsed-time and duration labels: negatives and NaN read as 0, and "0:00" for what the shared
// formatter cannot show.
QString timelineTimeText(double seconds);

} // namespace brimvale
