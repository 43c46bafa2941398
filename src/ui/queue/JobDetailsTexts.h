#pragma once

#include "engine/BatchJobStatus.h"
#include "engine/ChecksumMode.h"
#include "engine/CopyRecords.h"
#include "engine/PreflightSummary.h"
#include "ui/look/Palette.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brimvale {

// The report files of a finished job, as the row's "Open Report" offers them.
struct JobReportLocations {
    std::optional<std::filesystem::path> pdfReport;
    std::optional<std::filesystem::path> textReport;
    std::optional<std::filesystem::path> backupPdfReport;
    std::optional<std::filesystem::path> backupTextReport;
};

struct AvailableReport {
    std::string title;
    std::filesystem::path url;

    bool operator==(const AvailableReport&) const = default;
};

// PDF before text, primary before backup; the first is the one a click opens.
std::vector<AvailableReport> availableReports(const JobReportLocations& reports);
// "Open <title in lower case>. Right-click for all reports."
std::string openReportHelpText(const AvailableReport& defaultReport);
// "<title> for <folder name>": the accessible name of a completed-job button.
std::string completedActionName(const std::string& title, const std::string& folderName);

// The eject button's help: the model's reason when it cannot eject now, else what ejecting does.
std::string ejectHelpText(const std::optional<std::string>& unavailableReason,
                          const std::optional<std::filesystem::path>& sourceVolume);

// One produced file or folder of a finished job.
struct ProducedFile {
    std::string symbol;
    std::string text;
    // Caption 2 rather than caption.
    bool isSmall = false;

    bool operator==(const ProducedFile&) const = default;
};

struct ProducedLocations {
    std::optional<std::filesystem::path> resultFolder;
    std::optional<std::filesystem::path> backupResultFolder;
    std::optional<std::filesystem::path> manifest;
    std::optional<std::filesystem::path> textReport;
    std::optional<std::filesystem::path> pdfReport;
};

// Only the primary's manifest and reports: the backup's are reached through "Open Report".
std::vector<ProducedFile> producedFiles(const ProducedLocations& locations);

// "Off", "MD5", "SHA-256".
std::string verificationLabel(ChecksumMode mode);
// What pressing a job's verification option sets: off when on; else the default for new jobs, or MD5
// when that default is off.
ChecksumMode toggledChecksumMode(ChecksumMode jobMode, ChecksumMode defaultMode);
// A job's own options change only while it is queued, failed or stopped.
bool canEditJobOptions(BatchJobStatus status);

// "Preflight: <first>", or "Preflight: <first> + <n> more"; nothing without warnings.
std::optional<std::string> jobPreflightWarningText(const std::optional<PreflightSummary>& summary);

// "<kind>: <path>" for the first `limit` items, and "Showing <limit> of <n> changes. The text report
// contains the full list." when there are more.
struct ListedLines {
    std::vector<std::string> lines;
    std::optional<std::string> moreText;
};
ListedLines sourceChangeLines(const std::vector<SourceFileChange>& changes, std::size_t limit = 100);
ListedLines skippedFileLines(const std::vector<std::string>& skippedFiles, std::size_t limit = 100);

// "<n> skipped files": the row's mark of a job that left vanished files out.
std::string skippedFilesText(std::int64_t count);

// The delivery card's verdict and its colour.
struct DeliveryVerdict {
    std::string text;
    NamedColor color = NamedColor::green;

    bool operator==(const DeliveryVerdict&) const = default;
};
DeliveryVerdict deliveryVerdict(const DeliverySummary& summary);

struct DeliveryMetric {
    std::string label;
    std::string value;

    bool operator==(const DeliveryMetric&) const = default;
};
std::vector<DeliveryMetric> deliveryMetrics(const DeliverySummary& summary);

} // namespace brimvale
