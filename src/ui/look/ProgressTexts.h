#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brimvale {

// A progress fraction made safe to draw and print: not-a-number counts as 0, the rest is kept within 0...1.
double clampedFraction(double progress);

// The fraction × 100 rounded half away from zero, with "%": always between "0%" and "100%".
std::string percentText(double progress);

// "--" when absent, not finite or not above 0; otherwise the byte-count text of the whole bytes per
// second (halves away from zero) and "/s". Speeds beyond the 64-bit range print as its largest count.
std::string speedText(std::optional<double> bytesPerSecond);

// Abbreviated hours, minutes and seconds with leading zero units dropped ("1h 2m 5s", "1m 5s", "0s");
// no days. Negative and not-a-number counts read as 0; the seconds are rounded to whole ones.
std::string formatDuration(double seconds);

// "--" when absent or infinite, otherwise formatDuration.
std::string durationText(std::optional<double> seconds);

} // namespace brimvale
