#pragma once

#include "preview/CameraCardClip.h"

#include <cstdint>
#include <optional>
#include <string>

namespace brimvale {

// The preview window's shared duration text, every unit shown ("0:00:07", "0:01:05", "1:02:03"); none for
// a time it cannot show (not a number, infinite, or beyond any clip).
std::optional<std::string> timeFormatter(double seconds);
// "--" without a duration; otherwise the formatter's text of the duration (negative counts as 0), or
// "0:00" when it has none.
std::string clipDurationText(const std::optional<double>& duration);
// One-line summary of a clip for the browser's cards and rows.
std::string clipInfoLine(const CameraCardClip& clip);
// The clip's sound in one line, used by the browser and the player panel.
std::string audioInfoLine(const CameraCardClip& clip);
// The file type wording of the inspector's "Type" field.
std::string fileTypeText(const CameraCardClip& clip);
std::string formatBitRate(std::int64_t bitsPerSecond);
// "%.2f" of a finite frame rate.
std::optional<std::string> frameRateText(const std::optional<double>& rate);
// A sample rate in whole hertz, halves away from zero; none when it has no such value.
std::optional<std::int64_t> roundedSampleRate(const std::optional<double>& rate);

} // namespace brimvale
