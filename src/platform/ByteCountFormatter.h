#pragma once

#include <cstdint>
#include <string>

namespace brimvale::platform {

// File-style byte count in decimal units: "Zero KB", "1 byte", "999 bytes", "12 KB", "1.5 MB",
// "1.23 GB"; trailing zeros dropped.
std::string formatByteCount(std::int64_t bytes);

} // namespace brimvale::platform
