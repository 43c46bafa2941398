/*
 * Maps the policy for vanished source files to its stored text and its label, and reads the stored
 * text back.
 */
#include "engine/MissingSourceFilePolicy.h"

#include <array>

namespace brimvale {

namespace {
// The parser and allCases() both work from this list, so a policy left out of it could be neither
// read back nor offered.
constexpr std::array policies{MissingSourceFilePolicy::strictFail, MissingSourceFilePolicy::skipMissing};
} // namespace

std::string_view rawValue(MissingSourceFilePolicy policy) {
    switch (policy) {
    case MissingSourceFilePolicy::strictFail:
        return "strictFail";
    case MissingSourceFilePolicy::skipMissing:
        return "skipMissing";
    }
    // Reached only by a value outside the enumerators, which then counts as the strict policy.
    return "strictFail";
}

std::string_view displayName(MissingSourceFilePolicy policy) {
    switch (policy) {
    case MissingSourceFilePolicy::strictFail:
        return "Strict (Fail)";
    case MissingSourceFilePolicy::skipMissing:
        return "Skip Vanished Files";
    }
    return "Strict (Fail)";
}

template <>
std::optional<MissingSourceFilePolicy> fromRawValue<MissingSourceFilePolicy>(std::string_view text) {
    // The match is exact, case included: "skipMissing" is found, "SkipMissing" gives nullopt.
    for (const auto policy : policies) {
        if (rawValue(policy) == text) {
            return policy;
        }
    }
    return std::nullopt;
}

template <> std::span<const MissingSourceFilePolicy> allCases<MissingSourceFilePolicy>() {
    return policies;
}

} // namespace brimvale
