#pragma once

#include "engine/RawValue.h"

#include <optional>
#include <span>
#include <string_view>

namespace brimvale {

// What a copy does when a source file vanishes during the run: fail the job, or skip and count it.
enum class MissingSourceFilePolicy { strictFail, skipMissing };

std::string_view rawValue(MissingSourceFilePolicy policy);
// "Strict (Fail)", "Skip Vanished Files": the label of the pickers.
std::string_view displayName(MissingSourceFilePolicy policy);

template <>
std::optional<MissingSourceFilePolicy> fromRawValue<MissingSourceFilePolicy>(std::string_view text);
template <> std::span<const MissingSourceFilePolicy> allCases<MissingSourceFilePolicy>();

} // namespace brimvale
