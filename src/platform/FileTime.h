#pragma once

#include <chrono>

namespace brimvale::platform {

// A file's modification date, exact to the nanosecond.
using FileTime = std::chrono::sys_time<std::chrono::nanoseconds>;

} // namespace brimvale::platform
