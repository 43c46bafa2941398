#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace brimvale {

// The fraction 0 to 1 one trimmed line of ffmpeg's "-progress" report stands for: "out_time_ms=" (in
// microseconds, above 0) or "out_time=H:M:S.f", over `totalDuration` seconds. Nothing for other lines.
std::optional<double> parseFFmpegProgressRatio(std::string_view line, double totalDuration);

// The fraction of the last line of a report that gives one ("progress=end" gives 1); nothing for a
// report that is missing, unreadable, not UTF-8 or has no such line.
std::optional<double> parseFFmpegProgressText(std::string_view text, double totalDuration);
std::optional<double> parseFFmpegProgressFile(const std::filesystem::path& file, double totalDuration);

} // namespace brimvale
