/*
 * Maps each folder naming mode to its raw text and its label, and finds a mode again by comparing
 * text with rawValue, so both directions use one set of strings.
 */
#include "engine/FolderNamingMode.h"

#include <array>

namespace brimvale {

namespace {
// A mode left out here is rejected by fromRawValue and missing from allCases, though rawValue may
// handle it.
constexpr std::array namingModes{FolderNamingMode::manual, FolderNamingMode::cameraRoll};
} // namespace

std::string_view rawValue(FolderNamingMode mode) {
    switch (mode) {
    case FolderNamingMode::manual:
        return "manual";
    case FolderNamingMode::cameraRoll:
        return "cameraRoll";
    }
    return "manual";
}

std::string_view displayName(FolderNamingMode mode) {
    switch (mode) {
    case FolderNamingMode::manual:
        return "Manual";
    case FolderNamingMode::cameraRoll:
        return "Date + Label";
    }
    return "Manual";
}

template <> std::optional<FolderNamingMode> fromRawValue<FolderNamingMode>(std::string_view text) {
    for (const auto mode : namingModes) {
        if (rawValue(mode) == text) {
            return mode;
        }
    }
    // The match is exact, so "Manual" gives nullopt while "manual" is found.
    return std::nullopt;
}

template <> std::span<const FolderNamingMode> allCases<FolderNamingMode>() {
    return namingModes;
}

} // namespace brimvale
