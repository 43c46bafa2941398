#include "engine/CopyInspectResult.h"

#include <algorithm>
#include <array>

namespace brimvale {

std::string_view rawValue(CopyInspectIssue issue) {
    switch (issue) {
    case CopyInspectIssue::missing:
        return "Missing";
    case CopyInspectIssue::differentSize:
        return "Size mismatch";
    case CopyInspectIssue::extra:
        return "Extra";
    case CopyInspectIssue::unreadable:
        return "Unreadable";
    }
    return "Missing";
}

template <> std::optional<CopyInspectIssue> fromRawValue<CopyInspectIssue>(std::string_view text) {
    constexpr std::array issues{CopyInspectIssue::missing, CopyInspectIssue::differentSize,
                                CopyInspectIssue::extra, CopyInspectIssue::unreadable};
    for (const auto issue : issues) {
        if (rawValue(issue) == text) {
            return issue;
        }
    }
    return std::nullopt;
}

bool CopyInspectResult::isClean() const {
    return std::all_of(destinations.begin(), destinations.end(),
                       [](const CopyInspectDestinationResult& entry) {
                           return entry.differences.empty() && entry.errors.empty() &&
                                  entry.matchingFileCount == entry.sourceFileCount;
                       });
}

} // namespace brimvale
