#pragma once

#include "engine/RawValue.h"

#include <optional>
#include <span>
#include <string_view>

namespace brimvale {

// How a new job's destination folder name is formed: typed, or built from a date and a card label.
enum class FolderNamingMode { manual, cameraRoll };

std::string_view rawValue(FolderNamingMode mode);
// "Manual", "Date + Label": the label of the pickers.
std::string_view displayName(FolderNamingMode mode);

template <> std::optional<FolderNamingMode> fromRawValue<FolderNamingMode>(std::string_view text);
template <> std::span<const FolderNamingMode> allCases<FolderNamingMode>();

} // namespace brimvale
