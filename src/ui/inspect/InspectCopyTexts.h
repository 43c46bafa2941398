#pragma once

#include "engine/CopyInspectResult.h"
#include "ui/look/Palette.h"

#include <optional>
#include <string>

namespace brimvale {

// The sheet's overall verdict.
enum class InspectVerdict {
    // No result and no inspection running: nothing to say.
    none,
    inspecting,
    match,
    differences,
    // The source held no files: nothing was compared, so nothing matched.
    nothingCompared,
};
InspectVerdict inspectVerdict(const std::optional<CopyInspectResult>& result, bool isInspecting);

struct InspectLook {
    std::string text;
    const char* symbol = "";
    NamedColor tint = NamedColor::green;

    bool operator==(const InspectLook& other) const {
        return text == other.text && std::string(symbol) == other.symbol && tint == other.tint;
    }
};
// "Match", "Differences" or "No source files" with their symbols; nothing for none and inspecting.
std::optional<InspectLook> inspectVerdictLook(InspectVerdict verdict);
// A destination card's title symbol and colour; its text is the destination's title.
InspectLook inspectDestinationLook(const CopyInspectDestinationResult& entry);

// "<matching>/<source> matched".
std::string inspectMatchedText(const CopyInspectDestinationResult& entry);
// Every difference and every scan error, as a bare number.
std::string inspectIssuesText(const CopyInspectDestinationResult& entry);
// What the card says in place of an empty table.
std::string inspectNoDifferencesText(const CopyInspectDestinationResult& entry);
// "Showing first <listed> differences." when more differences exist than are listed.
std::optional<std::string> inspectShowingLine(const CopyInspectDestinationResult& entry);
// The colour of an issue's word in the table.
NamedColor inspectIssueTint(CopyInspectIssue issue);

} // namespace brimvale
