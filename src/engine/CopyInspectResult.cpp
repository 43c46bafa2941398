/*
 * Turns the kinds of inspection difference into text and back, and judges a comparison as clean,
 * as empty or by its number of issues. The result of a whole run stores no verdict of its own: it
 * asks its destinations and combines their answers.
 */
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
    // The lookup compares against rawValue, so the texts are kept in one place. A new kind must be
    // added to this array too, or its text is read back as nullopt.
    constexpr std::array issues{CopyInspectIssue::missing, CopyInspectIssue::differentSize,
                                CopyInspectIssue::extra, CopyInspectIssue::unreadable};
    for (const auto issue : issues) {
        if (rawValue(issue) == text) {
            return issue;
        }
    }
    return std::nullopt;
}

bool CopyInspectDestinationResult::isClean() const {
    return sourceFileCount > 0 && differenceCount == 0 && differences.empty() && errors.empty() &&
           matchingFileCount == sourceFileCount;
}

bool CopyInspectDestinationResult::comparedNothing() const {
    return sourceFileCount == 0 && destinationFileCount == 0 && differenceCount == 0 && differences.empty() &&
           errors.empty();
}

std::int64_t CopyInspectDestinationResult::issueCount() const {
    // A result made before the full count existed still counts what it lists.
    const auto listed = static_cast<std::int64_t>(differences.size());
    // The larger count is taken, not the sum, because the list repeats differences already
    // counted: a count of 500 with 100 listed and 2 errors gives 502.
    return std::max(differenceCount, listed) + static_cast<std::int64_t>(errors.size());
}

bool CopyInspectResult::isClean() const {
    return std::all_of(destinations.begin(), destinations.end(),
                       [](const CopyInspectDestinationResult& entry) { return entry.isClean(); });
}

bool CopyInspectResult::comparedNothing() const {
    // all_of is true for an empty list, so without this test a run with no destinations would be
    // reported as having compared nothing.
    return !destinations.empty() &&
           std::all_of(destinations.begin(), destinations.end(),
                       [](const CopyInspectDestinationResult& entry) { return entry.comparedNothing(); });
}

} // namespace brimvale
