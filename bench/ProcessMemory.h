#pragma once

#include <fstream>
#include <string>
#include <string_view>

namespace brimvale::bench {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 when it is not there.
inline long long statusBytes(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::stoll(line.substr(field.size() + 1)) * 1024;
        }
    }
    return -1;
}

// The same figure in megabytes.
inline double statusMegabytes(std::string_view field) {
    return static_cast<double>(statusBytes(field)) / (1024.0 * 1024.0);
}

} // namespace brimvale::bench
