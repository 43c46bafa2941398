#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brimvale {

// Declared in rising order, so cases compare by gravity.
enum class DestinationHealthSeverity { ready, warning, blocked };

// What a preflight warning is about, set where its text is written; readers decide by this, never by
// the wording.
enum class PreflightWarningKind {
    readOnlyDestination,
    notEnoughSpace,
    smallSpaceMargin,
    incompleteSourceCount,
    cameraCardStructure,
    alreadyCopied,
};

struct PreflightWarning {
    PreflightWarningKind kind = PreflightWarningKind::cameraCardStructure;
    std::string text;

    bool operator==(const PreflightWarning&) const = default;
};

// The outcome of the preflight check of the current setup.
struct PreflightSummary {
    std::string sourceText;
    std::string primaryText;
    std::optional<std::string> backupText;
    // Destination warnings: the primary's, then the backup's.
    std::vector<PreflightWarning> warnings;
    // Camera-card structure warnings, then the already-copied warning.
    std::vector<PreflightWarning> cardWarnings;

    // Read-only and not-enough-space destination warnings block; any other warning only warns.
    DestinationHealthSeverity severity() const;
    bool hasWarning(PreflightWarningKind kind) const;

    bool operator==(const PreflightSummary&) const = default;
};

} // namespace brimvale
