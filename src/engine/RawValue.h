#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace brimvale {

// Enumerations that are stored or shown as text specialise these. Parsing is exact and
// case-sensitive: any other text yields no value.
template <class T> std::optional<T> fromRawValue(std::string_view text);

// Every case in declaration order, for the enumerations that offer such a list.
template <class T> std::span<const T> allCases();

} // namespace brimvale
