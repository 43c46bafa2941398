/*
 * Turns job data into the short English texts and lists that the queue shows, without touching
 * widgets or the model. Each function works from its arguments alone and shares no state, so calls
 * can come in any order. Optional values that are not set are left out or replaced by a fixed
 * phrase, and long lists are cut to a limit with a closing line that gives the full count.
 */
#include "ui/queue/JobDetailsTexts.h"

#include "engine/RawValue.h"
#include "platform/ByteCountFormatter.h"
#include "platform/DisplayedText.h"
#include "platform/PathText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace brimvale {

// Absent reports are skipped, so the default moves up: with only a primary text report and a
// backup PDF, the primary text report comes first.
std::vector<AvailableReport> availableReports(const JobReportLocations& reports) {
    std::vector<AvailableReport> list;
    const auto add = [&](const char* title, const std::optional<std::filesystem::path>& url) {
        if (url) {
            list.push_back({title, *url});
        }
    };
    add("Primary PDF report", reports.pdfReport);
    add("Primary text report", reports.textReport);
    add("Backup PDF report", reports.backupPdfReport);
    add("Backup text report", reports.backupTextReport);
    return list;
}

std::string openReportHelpText(const AvailableReport& defaultReport) {
    std::string title = defaultReport.title;
    // tolower is undefined for negative values, hence the unsigned char parameter. Abbreviations
    // are lowered too: "Primary PDF report" gives "Open primary pdf report."
    std::transform(title.begin(), title.end(), title.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return "Open " + title + ". Right-click for all reports.";
}

std::string completedActionName(const std::string& title, const std::string& folderName) {
    return title + " for " + folderName;
}

std::string ejectHelpText(const std::optional<std::string>& unavailableReason,
                          const std::optional<std::filesystem::path>& sourceVolume) {
    if (unavailableReason) {
        return *unavailableReason;
    }
    const std::string what =
        sourceVolume ? displayedLastPathComponent(*sourceVolume) : std::string("source media");
    return "Eject " + what + ". Safe to remove after ejection.";
}

// Folders come first, then the manifest, the text report and the PDF report. isSmall follows the
// symbol, false for the two folders and true for the three files; JobExpandedDetails counts on
// that when it compares lists.
std::vector<ProducedFile> producedFiles(const ProducedLocations& locations) {
    std::vector<ProducedFile> files;
    if (locations.resultFolder) {
        files.push_back({"folder", displayedName(locations.resultFolder->native()), false});
    }
    if (locations.backupResultFolder) {
        files.push_back({"externaldrive.badge.plus",
                         "Backup: " + displayedName(locations.backupResultFolder->native()), false});
    }
    if (locations.manifest) {
        files.push_back({"doc.text", displayedName(locations.manifest->native()), true});
    }
    if (locations.textReport) {
        files.push_back({"checklist", displayedName(locations.textReport->native()), true});
    }
    if (locations.pdfReport) {
        files.push_back({"doc.richtext", displayedName(locations.pdfReport->native()), true});
    }
    return files;
}

std::string verificationLabel(ChecksumMode mode) {
    switch (mode) {
    case ChecksumMode::none:
        return "Off";
    case ChecksumMode::md5:
        return "MD5";
    case ChecksumMode::sha256:
        return "SHA-256";
    }
    // Reached by a value that is none of the enumerators; without it such a call would end with no
    // return value.
    return "Off";
}

// The job's earlier mode is not remembered: a SHA-256 job switched off and on again while the
// default is MD5 comes back as MD5.
ChecksumMode toggledChecksumMode(ChecksumMode jobMode, ChecksumMode defaultMode) {
    if (jobMode != ChecksumMode::none) {
        return ChecksumMode::none;
    }
    return defaultMode != ChecksumMode::none ? defaultMode : ChecksumMode::md5;
}

bool canEditJobOptions(BatchJobStatus status) {
    return status == BatchJobStatus::queued || status == BatchJobStatus::failed ||
           status == BatchJobStatus::cancelled;
}

std::optional<std::string> jobPreflightWarningText(const std::optional<PreflightSummary>& summary) {
    if (!summary) {
        return std::nullopt;
    }
    // Holds pointers into summary to avoid copying the warnings; they stay valid because summary
    // outlives this function.
    std::vector<const PreflightWarning*> warnings;
    for (const auto* list : {&summary->warnings, &summary->cardWarnings}) {
        for (const PreflightWarning& warning : *list) {
            warnings.push_back(&warning);
        }
    }
    if (warnings.empty()) {
        return std::nullopt;
    }
    // Two warnings and one card warning give the first text followed by " + 2 more". A card
    // warning is named only when the other list is empty.
    std::string text = "Preflight: " + warnings.front()->text;
    if (warnings.size() > 1) {
        text += " + " + std::to_string(warnings.size() - 1) + " more";
    }
    return text;
}

ListedLines sourceChangeLines(const std::vector<SourceFileChange>& changes, std::size_t limit) {
    ListedLines listed;
    // With a limit of 100, 130 changes give 100 lines and "Showing 100 of 130 changes."; exactly
    // 100 changes leave moreText unset.
    for (std::size_t index = 0; index < changes.size() && index < limit; ++index) {
        listed.lines.push_back(std::string(rawValue(changes[index].kind)) + ": " +
                               displayedName(changes[index].relativePath));
    }
    if (changes.size() > limit) {
        listed.moreText = "Showing " + std::to_string(limit) + " of " + std::to_string(changes.size()) +
                          " changes. The text report contains the full list.";
    }
    return listed;
}

ListedLines skippedFileLines(const std::vector<std::string>& skippedFiles, std::size_t limit) {
    ListedLines listed;
    for (std::size_t index = 0; index < skippedFiles.size() && index < limit; ++index) {
        listed.lines.push_back(displayedName(skippedFiles[index]));
    }
    if (skippedFiles.size() > limit) {
        listed.moreText = "Showing " + std::to_string(limit) + " of " + std::to_string(skippedFiles.size()) +
                          " skipped files. The text report contains the full list.";
    }
    return listed;
}

std::string skippedFilesText(std::int64_t count) {
    return std::to_string(count) + " skipped files";
}

DeliveryVerdict deliveryVerdict(const DeliverySummary& summary) {
    // Tested first, so changed source files outrank verified checksums and the verdict turns
    // orange even when the checksums matched.
    if (!summary.sourceChanges.empty()) {
        return {"Source changes need review", NamedColor::orange};
    }
    if (summary.checksumVerified) {
        return {"Checksums verified", NamedColor::green};
    }
    return {"Name/size checked", NamedColor::green};
}

std::vector<DeliveryMetric> deliveryMetrics(const DeliverySummary& summary) {
    // Fixed notation whatever the user's locale: "3725.3 s", never "3725,3 s".
    char digits[400];
    // Infinity and NaN would be written as words, so they count as 0.0.
    const double seconds = std::isfinite(summary.elapsed) ? summary.elapsed : 0.0;
    // The largest double has 309 digits before the point; with sign, point and one decimal that is
    // 312 characters, which fits in digits. to_chars writes no terminating zero, so the string is
    // built up to written.ptr.
    const auto written = std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed, 1);
    const std::string elapsed = std::string(digits, written.ptr) + " s";
    return {
        {"Files", std::to_string(summary.fileCount)},
        {"Data per copy", platform::formatByteCount(std::max<std::int64_t>(summary.bytes, 0))},
        {"Elapsed", elapsed},
        {"Destinations", std::to_string(summary.destinationCount)},
        {"Skipped files", std::to_string(summary.skippedFiles)},
        {"Source changes", std::to_string(summary.sourceChanges.size())},
    };
}

} // namespace brimvale
