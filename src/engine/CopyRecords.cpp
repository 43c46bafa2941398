/*
 * Converts the kind of a source file change to its text and back.
 */
#include "engine/CopyRecords.h"

#include <array>

namespace brimvale {

std::string_view rawValue(SourceFileChange::Kind kind) {
    switch (kind) {
    case SourceFileChange::Kind::added:
        return "Added";
    case SourceFileChange::Kind::modified:
        return "Modified";
    case SourceFileChange::Kind::removed:
        return "Removed";
    }
    return "Added";
}

template <>
std::optional<SourceFileChange::Kind> fromRawValue<SourceFileChange::Kind>(std::string_view text) {
    // A new kind has to be added here as well as in rawValue. The match is exact, so "added" in
    // lower case gives nullopt.
    constexpr std::array kinds{SourceFileChange::Kind::added, SourceFileChange::Kind::modified,
                               SourceFileChange::Kind::removed};
    for (const auto kind : kinds) {
        if (rawValue(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

} // namespace brimvale
