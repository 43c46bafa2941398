#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brimvale {

// Declared in rising order, so cases compare by gravity.
enum class DestinationHealthSeverity { ready, warning, blocked };

// The outcome of the preflight check of the current setup.
struct PreflightSummary {
    std::string sourceText;
    std::string primaryText;
    std::optional<std::string> backupText;
    // Destination warnings: the primary's, then the backup's.
    std::vector<std::string> warnings;
    // Camera-card structure warnings, then the already-copied warning.
    std::vector<std::string> cardWarnings;

    // Read-only and not-enough-space warnings block; any other warning only warns.
    DestinationHealthSeverity severity() const;

    bool operator==(const PreflightSummary&) const = default;
};

} // namespace brimvale
