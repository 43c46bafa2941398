#include "ui/look/ProgressTexts.h"

#include "platform/ByteCountFormatter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brimvale {

double clampedFraction(double progress) {
    if (std::isnan(progress)) {
        return 0;
    }
    return std::clamp(progress, 0.0, 1.0);
}

std::string percentText(double progress) {
    // std::round rounds halves away from zero; the clamp keeps the cast defined.
    const auto percent = static_cast<int>(std::round(clampedFraction(progress) * 100.0));
    return std::to_string(percent) + "%";
}

std::string speedText(std::optional<double> bytesPerSecond) {
    if (!bytesPerSecond || !std::isfinite(*bytesPerSecond) || *bytesPerSecond <= 0) {
        return "--";
    }
    const double rounded = std::round(*bytesPerSecond);
    // 2^63 is exactly representable; anything at or above it does not fit a signed 64-bit count.
    constexpr double limit = 9223372036854775808.0;
    const std::int64_t bytes =
        rounded >= limit ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(rounded);
    return platform::formatByteCount(bytes) + "/s";
}

std::string formatDuration(double seconds) {
    if (std::isnan(seconds) || seconds < 0) {
        seconds = 0;
    }
    // About 31 million years: far beyond any estimate, and small enough for exact integer arithmetic.
    constexpr double longest = 1e15;
    const auto total = static_cast<std::int64_t>(std::round(std::min(seconds, longest)));
    const std::int64_t hours = total / 3600;
    const std::int64_t minutes = (total % 3600) / 60;
    const std::int64_t secs = total % 60;
    if (hours > 0) {
        return std::to_string(hours) + "h " + std::to_string(minutes) + "m " + std::to_string(secs) + "s";
    }
    if (minutes > 0) {
        return std::to_string(minutes) + "m " + std::to_string(secs) + "s";
    }
    return std::to_string(secs) + "s";
}

std::string durationText(std::optional<double> seconds) {
    if (!seconds || std::isinf(*seconds)) {
        return "--";
    }
    return formatDuration(*seconds);
}

} // namespace brimvale
