/*
 * Collects the warnings of the current setup and of the jobs into one flat list, and words the
 * counts shown with it. The overload taking AppModel copies what it needs from each job into
 * JobWarningFacts and passes these to the other overload, which holds all the rules and needs no
 * model. Order matters to the reader: the setup comes first, then the jobs as the model lists
 * them.
 */
#include "ui/queue/GlobalWarnings.h"

#include "model/AppModel.h"
#include "model/BatchJob.h"
#include "platform/PathText.h"

namespace brimvale {

namespace {

// Appends general warnings before card warnings, all under the same scope, and keeps duplicates.
void appendPreflight(std::vector<GlobalWarningItem>& items, const std::string& scope,
                     const PreflightSummary& summary) {
    for (const PreflightWarning& warning : summary.warnings) {
        items.push_back({scope, warning.text});
    }
    for (const PreflightWarning& warning : summary.cardWarnings) {
        items.push_back({scope, warning.text});
    }
}

} // namespace

std::vector<GlobalWarningItem> globalWarnings(const std::optional<PreflightSummary>& currentSetup,
                                              const std::vector<JobWarningFacts>& jobs) {
    std::vector<GlobalWarningItem> items;
    if (currentSetup) {
        appendPreflight(items, "Current setup", *currentSetup);
    }
    // The checks are independent, so one job can add several items. A failed job with two
    // preflight warnings, three source changes and no skipped files adds 2 + 1 + 1 = 4, because
    // the changes share one item.
    for (const JobWarningFacts& job : jobs) {
        if (job.preflightSummary) {
            appendPreflight(items, job.folderName, *job.preflightSummary);
        }
        if (job.status == BatchJobStatus::failed || job.status == BatchJobStatus::waitingForDrive) {
            items.push_back({job.folderName, job.detailText});
        }
        if (job.sourceChangeCount > 0) {
            items.push_back(
                {job.folderName, "Source changed during copy: " + std::to_string(job.sourceChangeCount) +
                                     " item(s). Run another pass after closing apps writing to "
                                     "the source."});
        }
        // A job that skipped vanished files may still read "Verified": the copy lacks those files.
        if (job.skippedFiles > 0) {
            items.push_back(
                {job.folderName, "Skipped vanished source files: " + std::to_string(job.skippedFiles) +
                                     ". They were missing from the source when the copy reached "
                                     "them and are not in the copy."});
        }
    }
    return items;
}

std::vector<GlobalWarningItem> globalWarnings(const AppModel& model) {
    std::vector<JobWarningFacts> jobs;
    jobs.reserve(model.jobs().size());
    for (const BatchJob* job : model.jobs()) {
        // The values are matched to the fields of JobWarningFacts by position, so this list must
        // follow the order of that struct. A job without a delivery summary counts as having
        // skipped 0 files.
        jobs.push_back({displayedName(job->folderName()), job->preflightSummary(), job->status(),
                        job->detailText(), job->sourceChanges().size(),
                        job->deliverySummary() ? job->deliverySummary()->skippedFiles : 0});
    }
    return globalWarnings(model.preflightSummary(), jobs);
}

std::string warningsButtonText(std::size_t count) {
    return std::to_string(count) + " warnings";
}

std::string warningsDrawerTitle(std::size_t count) {
    // Only a count of 1 is singular, so 0 gives "0 warnings".
    return std::to_string(count) + (count == 1 ? " warning" : " warnings");
}

} // namespace brimvale
