#pragma once

#include "engine/BatchJobStatus.h"
#include "engine/PreflightSummary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brimvale {

class AppModel;

// One warning of the drawer, under the name of the setup or job it belongs to.
struct GlobalWarningItem {
    // "Current setup", or the job's folder name.
    std::string scope;
    std::string message;

    bool operator==(const GlobalWarningItem&) const = default;
};

// What the warnings list reads of one job.
struct JobWarningFacts {
    std::string folderName;
    std::optional<PreflightSummary> preflightSummary;
    BatchJobStatus status = BatchJobStatus::queued;
    std::string detailText;
    std::size_t sourceChangeCount = 0;
    // Vanished source files the finished run skipped.
    std::int64_t skippedFiles = 0;
};

// The current setup's preflight warnings, then per job in queue order: its preflight warnings, its
// failure or drive-waiting sentence, its source-change notice and its skipped-files notice. Nothing is
// merged.
std::vector<GlobalWarningItem> globalWarnings(const std::optional<PreflightSummary>& currentSetup,
                                              const std::vector<JobWarningFacts>& jobs);
std::vector<GlobalWarningItem> globalWarnings(const AppModel& model);

// "<n> warnings", plural for every count.
std::string warningsButtonText(std::size_t count);
// "1 warning", else "<n> warnings".
std::string warningsDrawerTitle(std::size_t count);

} // namespace brimvale
