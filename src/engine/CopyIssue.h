#pragma once

#include "engine/CopyError.h"
#include "platform/DisplayedText.h"

#include <filesystem>
#include <optional>
#include <string>

namespace brimvale {

// User-facing form of a copy failure, shown on a job's issue card.
struct CopyIssue {
    std::string title;
    std::string explanation;
    std::string nextStep;
    std::optional<std::string> filePath;
    std::optional<std::string> destinationPath;
    // Description, domain and code, source, destination: four lines.
    TextLines technicalDetails;

    // `source` and `destination` are the job's source and destination root. Never fails.
    static CopyIssue describe(const CopyError& error, const std::filesystem::path& source,
                              const std::filesystem::path& destination);

    bool operator==(const CopyIssue&) const = default;
};

} // namespace brimvale
