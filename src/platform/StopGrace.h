#pragma once

#include <chrono>

namespace brimvale {

// How long a stop waits for work stuck in a call on a drive before that work is left to go on alone.
inline constexpr std::chrono::milliseconds stopGrace{2000};

} // namespace brimvale
