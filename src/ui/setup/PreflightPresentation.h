#pragma once

#include "engine/PreflightSummary.h"
#include "ui/look/Palette.h"

#include <string>
#include <vector>

namespace brimvale {

// How a preflight severity shows: its word, symbol and colour.
struct SeverityLook {
    std::string text;
    const char* symbol = "";
    NamedColor tint = NamedColor::green;

    bool operator==(const SeverityLook& other) const {
        return text == other.text && std::string(symbol) == other.symbol && tint == other.tint;
    }
};
SeverityLook severityLook(DestinationHealthSeverity severity);

// One capsule of the preflight badge row.
struct PreflightBadge {
    std::string text;
    const char* symbol = "";
    NamedColor tint = NamedColor::orange;

    bool operator==(const PreflightBadge& other) const {
        return text == other.text && std::string(symbol) == other.symbol && tint == other.tint;
    }
};

// The severity badge, then "Warnings <n>", "Low Space" and "Copied Before" as the warnings' kinds call
// for them.
std::vector<PreflightBadge> preflightBadges(const PreflightSummary& summary);

// The expanded lines: the source, primary and backup texts, then "Warning: <text>" for the first eight
// of all warnings.
struct PreflightLine {
    std::string text;
    bool isWarning = false;

    bool operator==(const PreflightLine&) const = default;
};
std::vector<PreflightLine> preflightSummaryLines(const PreflightSummary& summary);

// Ordinary warnings, then card warnings.
std::vector<PreflightWarning> allPreflightWarnings(const PreflightSummary& summary);

} // namespace brimvale
