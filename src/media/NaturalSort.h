#pragma once

#include <string_view>

namespace brimvale {

// The order a file manager shows names in: letters compared ignoring case, runs of digits compared as
// numbers (Clip1, clip2, Clip10).
bool naturalLess(std::string_view a, std::string_view b);

} // namespace brimvale
