#pragma once

#include "engine/RawValue.h"
#include "platform/Uuid.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale {

// The kind of one Inspect Copy difference; its text form is also its display text.
enum class CopyInspectIssue { missing, differentSize, extra, unreadable };

// "Missing", "Size mismatch", "Extra", "Unreadable".
std::string_view rawValue(CopyInspectIssue issue);

template <> std::optional<CopyInspectIssue> fromRawValue<CopyInspectIssue>(std::string_view text);

// One differing file.
struct CopyInspectFileDifference {
    platform::Uuid id = platform::Uuid::random();
    CopyInspectIssue issue = CopyInspectIssue::missing;
    // "/"-separated, relative to the source root and to the compared folder.
    std::string relativePath;
    std::optional<std::int64_t> sourceSize;
    std::optional<std::int64_t> destinationSize;
    std::optional<std::string> detail;
};

// The comparison with one destination.
struct CopyInspectDestinationResult {
    platform::Uuid id = platform::Uuid::random();
    // "Primary" or "Backup".
    std::string title;
    std::filesystem::path destinationURL;
    // The destination itself, or the job folder inside it that was compared.
    std::filesystem::path comparedRootURL;
    std::int64_t sourceFileCount = 0;
    std::int64_t destinationFileCount = 0;
    // Source files found at the same relative path with the same size.
    std::int64_t matchingFileCount = 0;
    // The first differences found; differenceCount counts them all.
    std::vector<CopyInspectFileDifference> differences;
    std::int64_t differenceCount = 0;
    std::vector<std::string> errors;

    // Every source file matched and nothing differs; a source without files matches nothing.
    bool isClean() const;
    // The source held no files and nothing else was found: there was nothing to compare.
    bool comparedNothing() const;
    // Every difference and every scan error.
    std::int64_t issueCount() const;
};

// One run of Inspect Copy.
struct CopyInspectResult {
    std::filesystem::path sourceURL;
    std::chrono::system_clock::time_point startedAt;
    std::chrono::system_clock::time_point finishedAt;
    // Primary first.
    std::vector<CopyInspectDestinationResult> destinations;

    // Every destination is clean; true without destinations.
    bool isClean() const;
    // There are destinations, and none had anything to compare.
    bool comparedNothing() const;
};

} // namespace brimvale
