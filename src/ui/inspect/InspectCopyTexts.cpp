/*
 * Turns copy-inspection results into the words, symbols and colours of the sheet, without touching
 * a widget. The overall verdict takes two steps: the optional result and the running flag are
 * reduced to an InspectVerdict, which is then mapped to a look. The destination functions each
 * read a single entry. Nothing here keeps state, so the calls need no order.
 */
#include "ui/inspect/InspectCopyTexts.h"

namespace brimvale {

namespace {

// "2,000": thousands grouped with commas, as the sheet's texts write counts.
std::string groupedCount(std::int64_t count) {
    std::string digits = std::to_string(count);
    // Works from the right, so an insertion never shifts a position still to come: "1234567"
    // starts at 4, giving "1234,567", then at 1, giving "1,234,567". The signed position may start
    // at zero or below, so up to three digits stay as they are.
    for (auto position = static_cast<std::ptrdiff_t>(digits.size()) - 3; position > 0; position -= 3) {
        digits.insert(static_cast<std::size_t>(position), ",");
    }
    return digits;
}

} // namespace

InspectVerdict inspectVerdict(const std::optional<CopyInspectResult>& result, bool isInspecting) {
    // A running inspection wins over a result already held, so an earlier outcome is not shown as
    // the current one.
    if (isInspecting) {
        return InspectVerdict::inspecting;
    }
    if (!result) {
        return InspectVerdict::none;
    }
    // Tested before isClean(), so an empty source can never be reported as a match.
    if (result->comparedNothing()) {
        return InspectVerdict::nothingCompared;
    }
    return result->isClean() ? InspectVerdict::match : InspectVerdict::differences;
}

std::optional<InspectLook> inspectVerdictLook(InspectVerdict verdict) {
    switch (verdict) {
    case InspectVerdict::none:
    case InspectVerdict::inspecting:
        return std::nullopt;
    case InspectVerdict::match:
        return InspectLook{"Match", "checkmark.seal.fill", NamedColor::green};
    case InspectVerdict::differences:
        return InspectLook{"Differences", "exclamationmark.triangle.fill", NamedColor::orange};
    case InspectVerdict::nothingCompared:
        return InspectLook{"No source files", "circle.dashed", NamedColor::secondary};
    }
    return std::nullopt;
}

InspectLook inspectDestinationLook(const CopyInspectDestinationResult& entry) {
    if (entry.isClean()) {
        return {entry.title, "checkmark.circle.fill", NamedColor::green};
    }
    // An entry that is not clean but had nothing to compare gets the neutral look instead of the
    // orange warning.
    if (entry.comparedNothing()) {
        return {entry.title, "circle.dashed", NamedColor::secondary};
    }
    return {entry.title, "exclamationmark.circle.fill", NamedColor::orange};
}

std::string inspectMatchedText(const CopyInspectDestinationResult& entry) {
    return std::to_string(entry.matchingFileCount) + "/" + std::to_string(entry.sourceFileCount) + " matched";
}

std::string inspectIssuesText(const CopyInspectDestinationResult& entry) {
    return std::to_string(entry.issueCount());
}

std::string inspectNoDifferencesText(const CopyInspectDestinationResult& entry) {
    if (entry.comparedNothing()) {
        return "The source has no files, so nothing was compared.";
    }
    return "No missing, extra, or different-size files found.";
}

std::optional<std::string> inspectShowingLine(const CopyInspectDestinationResult& entry) {
    const auto listed = static_cast<std::int64_t>(entry.differences.size());
    // The count may exceed the list: 2500 differences with 2000 listed give "Showing first 2,000
    // differences.", while 2000 of 2000 need no line.
    if (entry.differenceCount <= listed) {
        return std::nullopt;
    }
    return "Showing first " + groupedCount(listed) + " differences.";
}

NamedColor inspectIssueTint(CopyInspectIssue issue) {
    switch (issue) {
    case CopyInspectIssue::missing:
        return NamedColor::red;
    case CopyInspectIssue::differentSize:
        return NamedColor::orange;
    case CopyInspectIssue::extra:
        return NamedColor::blue;
    case CopyInspectIssue::unreadable:
        return NamedColor::yellow;
    }
    return NamedColor::red;
}

} // namespace brimvale
