#pragma once

#include <filesystem>
#include <string>

namespace brimvale {

// One proxy segment: fixed once made.
struct PreviewSegmentInfo {
    std::string key;
    std::filesystem::path url;
    // Clip seconds at which the segment begins, and its length.
    double start = 0;
    double duration = 0;
};

} // namespace brimvale
