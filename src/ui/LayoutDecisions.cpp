/*
 * Turns plain facts about the setup, the jobs and the run into what the window shows: which form,
 * what height, which buttons and texts. The functions keep no state between calls, so the same
 * facts can be asked about again at each redraw. mainLayoutForm picks the reserve that
 * setupAreaHeight later subtracts, and batchActions reduces the job list to counts and flags in
 * one pass before it weighs them against the run.
 */
#include "ui/LayoutDecisions.h"

#include "platform/PathText.h"
#include "ui/look/ProgressTexts.h"

#include <algorithm>
#include <cmath>

namespace brimvale {

bool hasSourceAndDestination(bool hasSource, bool hasPrimary, bool hasBackup) {
    return hasSource && (hasPrimary || hasBackup);
}

MainLayoutForm mainLayoutForm(bool hasSource, bool hasPrimary, bool hasBackup, bool hasJobs) {
    // A job in the list is enough on its own, so clearing the source while jobs remain keeps the
    // compact form and its queue.
    const bool queueShown = hasSourceAndDestination(hasSource, hasPrimary, hasBackup) || hasJobs;
    if (!queueShown) {
        return {SetupSectionForm::firstRun, false, false, 40};
    }
    return {SetupSectionForm::compact, true, true, 258};
}

double setupAreaHeight(double columnHeight, const MainLayoutForm& form, double contentHeight) {
    double available = columnHeight - form.reservedHeight;
    // The negated test also catches NaN. With the compact reserve of 258, a 300-point column
    // leaves 42, while a 200-point one gives -58 and ends at 0.
    if (!(available > 0)) {
        available = 0;
    }
    if (!(contentHeight > 0)) {
        return 0;
    }
    return std::min(available, contentHeight);
}

ReadyToAddCalloutForm readyToAddCalloutForm(bool isCurrentSetupAlreadyQueued, bool canAddJob) {
    if (isCurrentSetupAlreadyQueued) {
        return ReadyToAddCalloutForm::alreadyQueued;
    }
    return canAddJob ? ReadyToAddCalloutForm::ready : ReadyToAddCalloutForm::notReady;
}

std::string notReadyCalloutText() {
    return "Select source, destination, and naming to add a batch job";
}

std::string readyToAddText(const std::string& folderName) {
    return "Ready to add " + displayedName(folderName) + " to batch";
}

std::string cameraRollPreviewText(const std::string& folderPreview) {
    return "Preview: " + displayedName(folderPreview);
}

BatchActions batchActions(const std::vector<QueueJobFacts>& jobs, const BatchRunFacts& run) {
    BatchActions actions;
    bool anyWorking = false;
    for (const QueueJobFacts& job : jobs) {
        actions.queuedCount += job.status == BatchJobStatus::queued ? 1 : 0;
        actions.waitingCount += job.status == BatchJobStatus::waitingForDrive ? 1 : 0;
        anyWorking =
            anyWorking || job.status == BatchJobStatus::copying || job.status == BatchJobStatus::verifying;
        // One finished job without source changes is enough to enable clearing.
        actions.clearSuccessfulEnabled =
            actions.clearSuccessfulEnabled || (job.status == BatchJobStatus::done && !job.hasSourceChanges);
    }
    const bool anyQueued = actions.queuedCount > 0;
    actions.startBatchEnabled = anyQueued && !anyWorking && !run.isBatchRunning && !run.isEjectingSource;
    // Unlike starting the batch, this stays enabled while jobs copy or a batch runs; an ejecting
    // source blocks both.
    actions.copyAllAtOnceEnabled = anyQueued && !run.isEjectingSource;
    actions.showsPause = run.isBatchRunning && !run.isBatchPaused;
    actions.showsResume = run.isBatchRunning && run.isBatchPaused;
    actions.showsStop = run.isBatchRunning;
    actions.showsWaiting = actions.waitingCount > 0;
    return actions;
}

bool queueHeaderUsesTwoRows(double headerWidth, bool isBatchRunning) {
    const double breakpoint = isBatchRunning ? 1320 : 1120;
    // A width equal to the breakpoint keeps one row, and a NaN width takes two.
    return !(headerWidth >= breakpoint);
}

std::optional<std::string> aggregateTimeLeftSummary(bool isBatchRunning, std::optional<double> estimate,
                                                    bool hasUnknownTaskTimeRemaining) {
    if (!isBatchRunning) {
        return std::nullopt;
    }
    std::string text = "All tasks left: " + durationText(estimate);
    if (hasUnknownTaskTimeRemaining) {
        text += "+";
    }
    return text;
}

std::string checksumSummaryText(ChecksumMode mode) {
    switch (mode) {
    case ChecksumMode::none:
        return "Checksum: Off (Fastest)";
    case ChecksumMode::md5:
        return "Checksum: MD5";
    case ChecksumMode::sha256:
        return "Checksum: SHA-256";
    }
    return "Checksum: MD5";
}

} // namespace brimvale
