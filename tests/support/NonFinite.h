/*
 * Names the non-finite doubles as compile-time constants.
 */
#pragma once

#include <limits>

namespace brimvale::testsupport {

// Unequal even to itself, so == never matches it.
inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double inf = std::numeric_limits<double>::infinity();

} // namespace brimvale::testsupport
