/*
 * Turns engine values into the words of a job's row and into the choice of which optional header
 * items it shows. The functions hold no state and touch no widget, so they can be called in any
 * order. JobStatusLine::refresh takes its badge, reconnect, source-change and delivery texts from
 * here and converts them for Qt itself.
 */
#include "ui/queue/JobRowTexts.h"

#include "platform/ByteCountFormatter.h"
#include "platform/PathText.h"
#include "ui/look/ProgressTexts.h"

#include <algorithm>

namespace brimvale {

namespace {

// A negative count is raised to 0 before formatting, so -5 reads the same as 0.
std::string byteCountText(std::int64_t bytes) {
    return platform::formatByteCount(std::max<std::int64_t>(bytes, 0));
}

} // namespace

std::string destinationSummaryText(const std::filesystem::path& primary,
                                   const std::optional<std::filesystem::path>& backup) {
    // Only the last path component appears here; fullDestinationHelpText gives the whole paths.
    std::string text = "To: " + displayedName(lastPathComponent(primary));
    if (backup) {
        text += " + " + displayedName(lastPathComponent(*backup));
    }
    return text;
}

TextLines fullDestinationHelpText(const std::filesystem::path& primary,
                                  const std::optional<std::filesystem::path>& backup) {
    TextLines text{"Primary: " + displayedName(primary.native())};
    if (backup) {
        text.push_back("Backup: " + displayedName(backup->native()));
    }
    return text;
}

std::string destinationBytesText(const DestinationCopyProgress& row) {
    std::string text = byteCountText(row.bytesCopied);
    // A total of 0 is handled like an unknown one, so the text never ends in a zero total.
    if (row.totalBytes && *row.totalBytes > 0) {
        text += " / " + byteCountText(*row.totalBytes);
    }
    return text;
}

std::string destinationSpeedText(const DestinationCopyProgress& row) {
    return speedText(row.speedBytesPerSecond);
}

std::string jobPreflightBadgeText(const std::vector<PreflightWarning>& warnings) {
    const auto any = [&](std::initializer_list<PreflightWarningKind> kinds) {
        return std::any_of(warnings.begin(), warnings.end(), [&](const PreflightWarning& warning) {
            return std::find(kinds.begin(), kinds.end(), warning.kind) != kinds.end();
        });
    };
    // The order of the checks ranks the kinds: a job that was copied before and is also short of
    // space reads "Copied Before".
    if (any({PreflightWarningKind::alreadyCopied})) {
        return "Copied Before";
    }
    if (any({PreflightWarningKind::notEnoughSpace, PreflightWarningKind::smallSpaceMargin})) {
        return "Low Space";
    }
    // The number counts the whole list, whatever the kinds.
    return "Warnings " + std::to_string(warnings.size());
}

JobPreflightBadge jobPreflightBadge(const std::optional<PreflightSummary>& summary, BatchJobStatus status) {
    if (!summary) {
        return {};
    }
    std::vector<PreflightWarning> warnings = summary->warnings;
    // Both lists feed one badge, so two general and one card warning of other kinds read "Warnings
    // 3", and the help lists the general ones first.
    warnings.insert(warnings.end(), summary->cardWarnings.begin(), summary->cardWarnings.end());
    if (warnings.empty()) {
        // "Ready" would make no sense after the copy, so a finished job without warnings gets no
        // badge. One with warnings keeps them.
        if (status == BatchJobStatus::done) {
            return {};
        }
        return {JobPreflightBadge::Form::ready, "Ready", {}};
    }
    TextLines help;
    for (const PreflightWarning& warning : warnings) {
        help.push_back(warning.text);
    }
    return {JobPreflightBadge::Form::warnings, jobPreflightBadgeText(warnings), help};
}

std::string deliveryLineText(const DeliverySummary& summary) {
    return std::to_string(summary.fileCount) + " files \u00B7 " + byteCountText(summary.bytes) + " \u00B7 " +
           formatDuration(summary.elapsed);
}

std::string sourceChangesText(std::size_t count) {
    return std::to_string(count) + " source changes";
}

std::string statusBadgeHelpText(BatchJobStatus status, bool verificationCompleted,
                                const std::string& detailText) {
    // Only a finished job gets a fixed sentence; for the other statuses the caller's detail text
    // passes through unchanged.
    if (status == BatchJobStatus::done) {
        return verificationCompleted ? "Copy completed and checksums verified at all destinations."
                                     : "Copy completed without full checksum verification.";
    }
    return detailText;
}

std::string reconnectLabelText(bool reconnectReady) {
    return reconnectReady ? "Original drives detected" : "Reconnect original drive";
}

std::string removeAccessibilityText(const std::string& folderName) {
    return "Remove " + folderName + " from queue";
}

JobRowHeaderItems jobRowHeaderItems(BatchJobStatus status, bool sourceIsEjectable) {
    JobRowHeaderItems items;
    // Copying and verifying count as one working state: it shows the flow and speed and takes the
    // remove button away.
    const bool working = status == BatchJobStatus::copying || status == BatchJobStatus::verifying;
    items.completedJobActions = status == BatchJobStatus::done;
    items.ejectButton = status == BatchJobStatus::done && sourceIsEjectable;
    items.resumeCopyButton = status == BatchJobStatus::waitingForDrive;
    // A job waiting for its drive is offered resume instead of retry.
    items.retryButton = status == BatchJobStatus::failed || status == BatchJobStatus::cancelled;
    items.removeButton = !working;
    items.reconnectLabel = status == BatchJobStatus::waitingForDrive;
    items.flowIndicatorAndSpeed = working;
    return items;
}

} // namespace brimvale
