#pragma once

#include "engine/MissingSourceFilePolicy.h"
#include "engine/PreflightSummary.h"
#include "model/AlreadyCopied.h"
#include "model/DestinationHealth.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brimvale {

// The scan examines at most this many items (files and folders alike).
inline constexpr std::int64_t preflightScanItemCap = 500'000;

struct FolderStats {
    std::int64_t fileCount = 0;
    std::int64_t totalBytes = 0;
    // Reasons the counts may be lower than what a copy would find.
    bool reachedItemCap = false;
    bool missedUnreadableItems = false;

    bool isComplete() const { return !reachedItemCap && !missedUnreadableItems; }
    bool operator==(const FolderStats&) const = default;
};

// Counts the files (hidden ones included: the copy takes them too) and their bytes under a source,
// never following a directory link. An unreadable folder ends the scan under strictFail and is
// passed over under skipMissing; either way the stats say they are incomplete. A source that is not
// a folder counts as one file of its size (0 when unreadable). Sums saturate. Never throws.
FolderStats scanFolderStats(const std::filesystem::path& source, MissingSourceFilePolicy policy,
                            std::int64_t itemCap = preflightScanItemCap);

// "<name>: <count> files, <size>".
std::string sourceSummaryText(const std::filesystem::path& source, const FolderStats& stats);

// The warning for a scan that could not count everything; nullopt for a complete one.
std::optional<std::string> incompleteScanWarning(const FolderStats& stats,
                                                 std::int64_t itemCap = preflightScanItemCap);

// The captured setup of one preflight.
struct PreflightInput {
    std::filesystem::path source;
    std::filesystem::path primaryDestination;
    std::optional<std::filesystem::path> backupDestination;
    MissingSourceFilePolicy missingSourceFilePolicy = MissingSourceFilePolicy::strictFail;
    // The pending job folder name, already sanitised.
    std::string folderName;
};

// Where the preflight reads the system; tests replace these.
struct PreflightSystem {
    DestinationVolumeReader readVolume = readDestinationVolume;
    VolumeIdentifierReader volumeIdentifier = readVolumeIdentifier;
    std::int64_t scanItemCap = preflightScanItemCap;
};

// The file-system half of a preflight, safe on any thread: the summary without the already-copied
// warning, plus what the main thread needs to decide that warning without touching the disk.
struct PreflightComputation {
    PreflightSummary summary;
    FolderStats sourceStats;
    std::string sourceFingerprint;
    bool jobFolderExists = false;
};

// The summary of a setup, without the already-copied warning. An incomplete scan adds its warning
// after the destination warnings, so an under-count never reads as ready.
PreflightSummary computePreflightSummary(const PreflightInput& input, const PreflightSystem& system = {});

PreflightComputation computePreflight(const PreflightInput& input, const PreflightSystem& system = {});

// The main-thread step: appends the already-copied warning, last, when the fingerprint is remembered
// and the job folder exists.
PreflightSummary finishPreflight(PreflightComputation computation,
                                 const std::function<bool(const std::string&)>& isRemembered);

} // namespace brimvale
