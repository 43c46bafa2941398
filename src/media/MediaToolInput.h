#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace brimvale {

// The path as given to ffmpeg or ffprobe: absolute, so it never begins with "-" and never reads as a
// protocol or option.
std::string mediaToolPath(const std::filesystem::path& file);

// Input arguments that keep ffmpeg and ffprobe to local files: "-protocol_whitelist", "file", "-i", path.
std::vector<std::string> localInputArguments(const std::filesystem::path& file);

} // namespace brimvale
