#pragma once

#include "engine/ChecksumMode.h"
#include "engine/RawValue.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale {

enum class CopyPhase { copying, verifying };

// One progress report of a copy run.
struct CopyProgress {
    CopyPhase phase = CopyPhase::copying;
    // Whole run of one destination, 0 to 1: copy share, then verify share.
    double fractionCompleted = 0;
    std::string message;
    std::optional<std::int64_t> bytesProcessed;
    std::optional<std::int64_t> totalBytes;
};

// One source item found added, modified or removed during a copy; the relative path is its identity.
struct SourceFileChange {
    enum class Kind { added, modified, removed };

    std::string relativePath;
    Kind kind = Kind::added;

    bool operator==(const SourceFileChange&) const = default;
};

// "Added", "Modified", "Removed".
std::string_view rawValue(SourceFileChange::Kind kind);

template <> std::optional<SourceFileChange::Kind> fromRawValue<SourceFileChange::Kind>(std::string_view text);

// The outcome of one successful run of one destination.
struct CopyResult {
    std::filesystem::path destinationFolderURL;
    std::int64_t verifiedFileCount = 0;
    // Sum of the sizes of the completed entries: copied, reused and links; skipped files excluded.
    std::int64_t totalBytesCopied = 0;
    // The effective mode: an imported checksum file can switch a run from none to a hash.
    ChecksumMode checksumMode = ChecksumMode::none;
    bool verificationPerformed = false;
    std::int64_t skippedMissingFileCount = 0;
    std::optional<std::filesystem::path> manifestURL;
    std::optional<std::filesystem::path> reportURL;
    std::optional<std::filesystem::path> pdfReportURL;
    bool resumedExistingDestination = false;
    std::int64_t skippedExistingFileCount = 0;
    std::optional<std::filesystem::path> importedChecksumSidecarURL;
    std::vector<SourceFileChange> sourceChanges;
    std::int64_t copiedFileCount = 0;
    // Relative paths of the source files skipped because they vanished, in copy order.
    std::vector<std::string> skippedMissingFiles;
};

// The figures of a finished job shown on its delivery card.
struct DeliverySummary {
    std::int64_t fileCount = 0;
    // Bytes per copy.
    std::int64_t bytes = 0;
    // Active copy time, in seconds.
    double elapsed = 0;
    std::int64_t destinationCount = 1;
    bool checksumVerified = false;
    std::int64_t skippedFiles = 0;
    std::vector<SourceFileChange> sourceChanges;
    // Relative paths of the source files that vanished before they were copied, at either destination.
    std::vector<std::string> skippedMissingFiles;

    bool operator==(const DeliverySummary&) const = default;
};

// The facts of one finished run handed to the report writers.
struct ReportMeta {
    std::filesystem::path sourceRoot;
    std::filesystem::path destinationFolder;
    std::optional<std::filesystem::path> manifestURL;
    std::int64_t verifiedFileCount = 0;
    // All source files found by the enumeration, including files later skipped.
    std::int64_t totalBytes = 0;
    ChecksumMode checksumMode = ChecksumMode::none;
    bool verificationPerformed = false;
    std::int64_t skippedMissingFileCount = 0;
    std::chrono::system_clock::time_point startedAt;
    std::chrono::system_clock::time_point finishedAt;
    std::vector<SourceFileChange> sourceChanges;
};

} // namespace brimvale
