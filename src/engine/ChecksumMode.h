#pragma once

#include "engine/RawValue.h"

#include <optional>
#include <span>
#include <string_view>

namespace brimvale {

// How a copy is verified: by names and sizes only, or by hashing every file while it is copied.
enum class ChecksumMode { none, md5, sha256 };

std::string_view rawValue(ChecksumMode mode);
// "No Checksum", "MD5", "SHA-256": the label used in progress messages, reports and job texts.
std::string_view displayName(ChecksumMode mode);

template <> std::optional<ChecksumMode> fromRawValue<ChecksumMode>(std::string_view text);
template <> std::span<const ChecksumMode> allCases<ChecksumMode>();

} // namespace brimvale
