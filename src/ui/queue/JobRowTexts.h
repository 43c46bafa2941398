#pragma once

#include "engine/BatchJobStatus.h"
#include "engine/CopyRecords.h"
#include "engine/DestinationCopyProgress.h"
#include "engine/PreflightSummary.h"
#include "platform/DisplayedText.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brimvale {

// "To: <primary name>", then " + <backup name>" when there is a backup.
std::string destinationSummaryText(const std::filesystem::path& primary,
                                   const std::optional<std::filesystem::path>& backup);

// "Primary: <path>", and a second line "Backup: <path>" when there is a backup.
TextLines fullDestinationHelpText(const std::filesystem::path& primary,
                                  const std::optional<std::filesystem::path>& backup);

// "<copied>", or "<copied> / <total>" when the total is known and above 0.
std::string destinationBytesText(const DestinationCopyProgress& row);
std::string destinationSpeedText(const DestinationCopyProgress& row);

// "Copied Before", "Low Space" or "Warnings <n>", by the warnings' kinds.
std::string jobPreflightBadgeText(const std::vector<PreflightWarning>& warnings);

// What the row shows in place of an issue title.
struct JobPreflightBadge {
    enum class Form { none, warnings, ready };
    Form form = Form::none;
    std::string text;
    // The warnings, one a line; none for "Ready".
    TextLines helpText;

    bool operator==(const JobPreflightBadge&) const = default;
};
JobPreflightBadge jobPreflightBadge(const std::optional<PreflightSummary>& summary, BatchJobStatus status);

// "<files> files · <size> · <elapsed>".
std::string deliveryLineText(const DeliverySummary& summary);

// "<n> source changes".
std::string sourceChangesText(std::size_t count);

// The status capsule's help text.
std::string statusBadgeHelpText(BatchJobStatus status, bool verificationCompleted,
                                const std::string& detailText);

// "Original drives detected" or "Reconnect original drive".
std::string reconnectLabelText(bool reconnectReady);

// "Remove <folder name> from queue".
std::string removeAccessibilityText(const std::string& folderName);

// Which optional items a row's header shows for a status.
struct JobRowHeaderItems {
    bool completedJobActions = false;
    bool ejectButton = false;
    bool resumeCopyButton = false;
    bool retryButton = false;
    bool removeButton = false;
    bool reconnectLabel = false;
    bool flowIndicatorAndSpeed = false;

    bool operator==(const JobRowHeaderItems&) const = default;
};
JobRowHeaderItems jobRowHeaderItems(BatchJobStatus status, bool sourceIsEjectable);

} // namespace brimvale
