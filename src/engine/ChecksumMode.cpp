/*
 * Converts checksum modes to and from their raw text and gives their labels, with one constant
 * array behind both the parsing and the list of cases.
 */
#include "engine/ChecksumMode.h"

#include <array>

namespace brimvale {

namespace {
// A mode left out here would be missing from allCases, and fromRawValue would return nullopt for
// its text.
constexpr std::array checksumModes{ChecksumMode::none, ChecksumMode::md5, ChecksumMode::sha256};
} // namespace

std::string_view rawValue(ChecksumMode mode) {
    switch (mode) {
    case ChecksumMode::none:
        return "none";
    case ChecksumMode::md5:
        return "md5";
    case ChecksumMode::sha256:
        return "sha256";
    }
    return "none";
}

std::string_view displayName(ChecksumMode mode) {
    switch (mode) {
    case ChecksumMode::none:
        return "No Checksum";
    case ChecksumMode::md5:
        return "MD5";
    case ChecksumMode::sha256:
        return "SHA-256";
    }
    return "No Checksum";
}

template <> std::optional<ChecksumMode> fromRawValue<ChecksumMode>(std::string_view text) {
    for (const auto mode : checksumModes) {
        // The match is exact: md5 is found, MD5 is not.
        if (rawValue(mode) == text) {
            return mode;
        }
    }
    return std::nullopt;
}

template <> std::span<const ChecksumMode> allCases<ChecksumMode>() {
    return checksumModes;
}

} // namespace brimvale
