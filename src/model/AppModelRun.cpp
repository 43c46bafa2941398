/*
 * Runs queued copy jobs as a batch, one after another or side by side, and keeps each job's
 * status, progress, speed and outcome current. A job passes from startJob through launchJob to a
 * JobRun filed in runs_ under a fresh token, whose reports are posted back and applied by the
 * applyRun methods. applyRunFinished settles the job, drops its controller from
 * activeJobControllers_ and then starts more work or closes the batch through finishBatchRun. The
 * batch flags, currentRunMode_ and batchRunJobIDs_ hold from beginBatchRun to finishBatchRun, so
 * messages that depend on them must be built before that reset.
 */
#include "model/AppModel.h"
#include "model/JobTiming.h"
#include "platform/ByteCountFormatter.h"
#include "platform/DisplayedText.h"
#include "platform/PathText.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <type_traits>
#include <unordered_set>

namespace brimvale {

namespace {

// The source changes both destinations saw, once per path (the primary's kind wins), in byte order.
std::vector<SourceFileChange> mergedSourceChanges(const CopyResult& primary,
                                                  const std::optional<CopyResult>& backup) {
    std::vector<SourceFileChange> merged;
    std::unordered_set<std::string> seen;
    auto take = [&](const std::vector<SourceFileChange>& changes) {
        for (const SourceFileChange& change : changes) {
            // insert reports true just for the first sighting of a path, so a repeat is dropped
            // whether it comes from the same list or the other one. Taking the primary's list
            // first is what lets its kind win.
            if (seen.insert(change.relativePath).second) {
                merged.push_back(change);
            }
        }
    };
    take(primary.sourceChanges);
    if (backup) {
        take(backup->sourceChanges);
    }
    // std::string compares bytes, not letters in a language's order: "B.mov" sorts before "a.mov".
    std::stable_sort(merged.begin(), merged.end(),
                     [](const auto& a, const auto& b) { return a.relativePath < b.relativePath; });
    return merged;
}

// The files either destination skipped, once each: the primary's in its order, then the backup's others.
std::vector<std::string> mergedSkippedFiles(const CopyResult& primary,
                                            const std::optional<CopyResult>& backup) {
    std::vector<std::string> merged = primary.skippedMissingFiles;
    if (backup) {
        // The set starts with the primary's paths and grows with each one added, so a path both
        // destinations skipped, or one the backup lists twice, is not appended again.
        std::unordered_set<std::string> seen(merged.begin(), merged.end());
        for (const std::string& path : backup->skippedMissingFiles) {
            if (seen.insert(path).second) {
                merged.push_back(path);
            }
        }
    }
    return merged;
}

// Builds the closing row of a destination from its result rather than from the last progress
// report. Both byte fields take the same total, so the row reads as full even if the last report
// fell short of the end.
DestinationCopyProgress completedDestinationProgress(const std::string& title, const CopyResult& result) {
    DestinationCopyProgress row;
    row.title = title;
    row.phase = result.verificationPerformed ? CopyPhase::verifying : CopyPhase::copying;
    row.progress = 1.0;
    row.detailText = (result.verificationPerformed ? "Verified " : "Copied ") +
                     std::to_string(result.verifiedFileCount) + " files.";
    row.bytesCopied = result.totalBytesCopied;
    row.totalBytes = result.totalBytesCopied;
    return row;
}

// A job that waits before its first call for a drive where a stopped copy is still stuck.
std::string waitingForStuckDriveText(const std::filesystem::path& drive) {
    return "Waiting for " + displayedLastPathComponent(drive) +
           ": a stopped copy is still waiting for this drive to answer.";
}

// Both conditions are needed: a verification pass that ran with the checksum mode none does not
// count as verified by checksum.
bool verifiedByChecksum(const CopyResult& result) {
    return result.verificationPerformed && result.checksumMode != ChecksumMode::none;
}

} // namespace

// Returns null when no job in the list has this ID. Runs remember the job's ID and not its
// pointer, so a job that left the list while its run went on is met here as null.
BatchJob* AppModel::findJob(const platform::Uuid& jobID) const {
    const auto found =
        std::find_if(jobs_.begin(), jobs_.end(), [&](const BatchJob* job) { return job->id() == jobID; });
    return found == jobs_.end() ? nullptr : *found;
}

// --- Scheduling -----------------------------------------------------------------------------------

void AppModel::startBatch() {
    assertMainThread();
    // Ejecting sources or a running batch makes this a silent no-op; an empty queue, in contrast,
    // is told to the user.
    if (!ejectingSourceVolumes_.empty() || isBatchRunning_) {
        return;
    }
    if (!hasQueuedJobs()) {
        showAlert("No queued jobs to start.");
        return;
    }
    // The batch state must be reset before the first job starts, because beginBatchRun clears the
    // controllers and job IDs that startJob fills in.
    beginBatchRun(BatchRunMode::sequential);
    processNextQueuedJob();
}

void AppModel::beginBatchRun(BatchRunMode mode) {
    publish(isBatchRunning_, true);
    publish(isBatchPaused_, false);
    batchStopRequested_ = false;
    currentRunMode_ = mode;
    // Controllers and job IDs of an earlier batch must go: a leftover controller would keep the
    // new batch from ending, and a leftover ID would count an old failure in its closing message.
    activeJobControllers_.clear();
    batchRunJobIDs_.clear();
    // A sequential batch holds a controller before its first job starts; a parallel one has none.
    batchController_ = mode == BatchRunMode::sequential ? std::make_shared<CopyRunController>() : nullptr;
    // Comes last because the summary depends on the run mode and the running flag set above.
    refreshAggregateTimingSummary();
}

// Takes one step of a sequential batch: starts the first queued job in list order, or ends the
// batch when none is left. startBatch calls it once, and applyRunFinished calls it again after
// each job that was started with the sequential flag.
void AppModel::processNextQueuedJob() {
    assertMainThread();
    if (batchStopRequested_) {
        // A stopped batch stays open while a run is still winding down; the end of that run leads
        // back here and closes it.
        if (activeJobControllers_.empty()) {
            finishBatchRun("Batch stopped.");
        }
        return;
    }
    const auto next = std::find_if(jobs_.begin(), jobs_.end(), [](const BatchJob* job) {
        return job->status() == BatchJobStatus::queued;
    });
    if (next != jobs_.end()) {
        // A job that becomes due while the batch is paused starts paused too. startJob moves it
        // out of the queued state, so the next search passes over it.
        startJob(**next, isBatchPaused_, true);
        return;
    }
    if (!activeJobControllers_.empty()) {
        return;
    }
    finishBatchRun(batchOutcomeMessage("Batch complete"));
}

void AppModel::startBatchParallel() {
    assertMainThread();
    if (!ejectingSourceVolumes_.empty()) {
        return;
    }
    std::vector<BatchJob*> queued;
    std::copy_if(jobs_.begin(), jobs_.end(), std::back_inserter(queued),
                 [](const BatchJob* job) { return job->status() == BatchJobStatus::queued; });
    if (queued.empty()) {
        showAlert("No queued jobs to start.");
        return;
    }
    // A running batch is joined, not begun anew: beginBatchRun would clear the controllers of jobs
    // still copying and forget which jobs belong to the batch.
    if (isBatchRunning_) {
        startQueuedJobsInParallel(queued);
        return;
    }
    beginBatchRun(BatchRunMode::parallel);
    startQueuedJobsInParallel(queued);
}

void AppModel::startQueuedJobsInParallel(const std::vector<BatchJob*>& jobs) {
    assertMainThread();
    // Once a stop is requested no further job is let in, so the batch can run empty and finish.
    if (jobs.empty() || batchStopRequested_) {
        return;
    }
    if (!isBatchRunning_) {
        beginBatchRun(BatchRunMode::parallel);
    }
    scheduleParallelJobsIfNeeded(jobs, isBatchPaused_);
}

// Adds one job to a batch that is already running; unlike startQueuedJobsInParallel it does not
// open a batch itself. An unknown ID or a job that is no longer queued is ignored.
void AppModel::startQueuedJobInParallel(const platform::Uuid& jobID) {
    assertMainThread();
    if (!ejectingSourceVolumes_.empty() || !isBatchRunning_) {
        return;
    }
    const auto found = std::find_if(jobs_.begin(), jobs_.end(), [&](const BatchJob* job) {
        return job->id() == jobID && job->status() == BatchJobStatus::queued;
    });
    if (found != jobs_.end()) {
        startQueuedJobsInParallel({*found});
    }
}

void AppModel::scheduleParallelJobsIfNeeded(const std::optional<std::vector<BatchJob*>>& preferredJobs,
                                            std::optional<bool> startPaused) {
    // During a sequential batch nothing is started here; queued jobs are left for
    // processNextQueuedJob to take in turn.
    if (currentRunMode_ != BatchRunMode::parallel || batchStopRequested_) {
        return;
    }
    // An absent startPaused means "as the batch is now", just as an absent preferredJobs means the
    // whole queue.
    const bool paused = startPaused.value_or(isBatchPaused_);
    // The candidates are gathered first and started afterwards, so the walk over the list is
    // finished before startJob begins to change job states.
    std::vector<BatchJob*> candidates;
    for (BatchJob* job : preferredJobs ? *preferredJobs : jobs_) {
        // Only jobs still in the list: a caller's list may be older than the queue.
        if (job->status() == BatchJobStatus::queued &&
            std::find(jobs_.begin(), jobs_.end(), job) != jobs_.end()) {
            candidates.push_back(job);
        }
    }
    for (BatchJob* job : candidates) {
        startJob(*job, paused, false);
    }
}

void AppModel::startJob(BatchJob& job, bool startPaused, bool sequential) {
    // Must come before the pause below, since it clears pausedAt and sets startedAt.
    prepareJobForRun(job);
    auto controller = std::make_shared<CopyRunController>();
    if (startPaused) {
        // The controller is paused before the run gets it, so the run meets the pause from its
        // beginning. pausedAt is set with it so that resumeBatch can later count the wait as
        // paused time, not as copying time.
        controller->pause();
        job.pausedAt = environment_.clock();
    }
    if (sequential) {
        // Replaces the controller made by beginBatchRun, so that chosenControllers falls back on
        // the latest job's controller when none is active.
        batchController_ = controller;
    }
    // Registered before the launch so that pauseBatch and stopBatch can reach the job, and so that
    // the batch counts as busy until applyRunFinished erases the entry.
    activeJobControllers_[job.id()] = controller;
    batchRunJobIDs_.insert(job.id());
    launchJob(job, std::move(controller), sequential);
}

namespace {

// Clears everything a run leaves on a job; the caller sets the status and the start.
void clearRunState(BatchJob& job, BatchJobStatus status, std::string detailText) {
    job.setIssue(std::nullopt);
    job.setDeliverySummary(std::nullopt);
    job.setSourceChanges({});
    job.setReconnectReady(false);
    job.setVerificationCompleted(false);
    job.setStatus(status);
    job.setProgress(0);
    job.setDetailText(std::move(detailText));
    job.setErrorText(std::nullopt);
    job.setResultFolderURL(std::nullopt);
    job.setBackupResultFolderURL(std::nullopt);
    job.setManifestURL(std::nullopt);
    job.setBackupManifestURL(std::nullopt);
    job.setReportURL(std::nullopt);
    job.setBackupReportURL(std::nullopt);
    job.setPdfReportURL(std::nullopt);
    job.setBackupPDFReportURL(std::nullopt);
    job.setPrimaryCopyProgress(BatchJob::waitingProgressRow("Primary"));
    // A job without a backup destination gets no backup row at all, rather than one that would
    // wait forever.
    job.setBackupCopyProgress(job.backupDestinationRootURL()
                                  ? std::optional(BatchJob::waitingProgressRow("Backup"))
                                  : std::nullopt);
    job.setElapsedActiveTime(0);
    job.setEstimatedTotalTime(std::nullopt);
    job.setEstimatedTimeRemaining(std::nullopt);
    job.setTransferSpeedBytesPerSecond(std::nullopt);
    job.setBytesCopied(0);
    job.setTotalBytesToCopy(std::nullopt);
    job.startedAt.reset();
    job.lastProgressAt.reset();
    job.pausedAt.reset();
    job.accumulatedPausedTime = 0;
    // Without this the first report of the next run would be measured against the byte count of
    // the last one. ownDestinationFolders and requiresFreshCopy are left as they are, because
    // launchJob reads them for the next run.
    job.lastSpeedSampleAt.reset();
    job.lastSpeedSampleBytes = 0;
    job.destinationSpeedSamples.clear();
}

} // namespace

void AppModel::prepareJobForRun(BatchJob& job) {
    clearRunState(job, BatchJobStatus::copying, "Preparing copy...");
    // The card was inserted again to be copied, so it can be ejected again once this run is done.
    job.setSourceMediaEjected(false);
    // Set after clearRunState, which resets it. Without a start time updateTimingEstimates would
    // leave the elapsed time and the estimates untouched.
    job.startedAt = environment_.clock();
    updateCopySleepAssertion();
    refreshAggregateTimingSummary();
}

// Puts a job back in line with no start time; the next batch step that looks for queued jobs can
// pick it up again.
void AppModel::resetJobToQueued(BatchJob& job) {
    assertMainThread();
    clearRunState(job, BatchJobStatus::queued, "Queued");
    updateCopySleepAssertion();
    refreshAggregateTimingSummary();
}

// Builds the closing sentence: "Batch complete" with two failed jobs gives "Batch complete (2
// failed)." and with none "Batch complete." It reads batchRunJobIDs_, so it has to be evaluated
// before finishBatchRun clears that set.
std::string AppModel::batchOutcomeMessage(const std::string& prefix) const {
    // Only this batch's jobs: failures left from an earlier batch are not this batch's.
    const auto failed = std::count_if(jobs_.begin(), jobs_.end(), [&](const BatchJob* job) {
        return job->status() == BatchJobStatus::failed && batchRunJobIDs_.contains(job->id());
    });
    return failed == 0 ? prefix + "." : prefix + " (" + std::to_string(failed) + " failed).";
}

void AppModel::finishBatchRun(const std::string& message) {
    assertMainThread();
    // Read before the reset below, which turns isBatchRunning_ off; a call with no batch running
    // posts no notification.
    const bool notify = notificationsEnabled_ && isBatchRunning_;
    // Jobs waiting for a drive do not keep a batch open. They are counted while batchRunJobIDs_ is
    // still filled, and added to the message: "Batch complete. 1 task(s) waiting for original
    // drives."
    const auto waiting = std::count_if(jobs_.begin(), jobs_.end(), [&](const BatchJob* job) {
        return job->status() == BatchJobStatus::waitingForDrive && batchRunJobIDs_.contains(job->id());
    });
    publish(isBatchRunning_, false);
    publish(isBatchPaused_, false);
    batchStopRequested_ = false;
    batchController_.reset();
    activeJobControllers_.clear();
    currentRunMode_.reset();
    batchRunJobIDs_.clear();
    const std::string finalMessage =
        waiting == 0 ? message
                     : message + " " + std::to_string(waiting) + " task(s) waiting for original drives.";
    // Comes after the reset, so ejecting starts with the batch already marked as over.
    if (ejectSourceAfterCopy_) {
        ejectNextCompletedSourceIfNeeded();
    }
    updateCopySleepAssertion();
    refreshAggregateTimingSummary();
    if (notify) {
        postBatchFinishedNotification(finalMessage);
    }
    // Emitted last, so a directly connected slot finds the batch state already cleared.
    emit batchFinished(QString::fromStdString(finalMessage));
}

void AppModel::finishParallelBatchIfNeeded() {
    if (currentRunMode_ != BatchRunMode::parallel) {
        return;
    }
    // Each finished job gives a parallel batch the chance to take in jobs queued since it began.
    // Those register in activeJobControllers_, so the check that follows keeps the batch open for
    // them.
    if (!batchStopRequested_ && hasQueuedJobs()) {
        scheduleParallelJobsIfNeeded(std::nullopt, std::nullopt);
    }
    if (!activeJobControllers_.empty()) {
        return;
    }
    finishBatchRun(batchStopRequested_ ? std::string("Parallel batch stopped.")
                                       : batchOutcomeMessage("Parallel batch complete"));
}

// Handles the end of a run that was not started to continue the sequence. It closes the batch when
// nothing is queued or active, but unlike processNextQueuedJob it starts no job.
void AppModel::finishSequentialBatchIfNeeded() {
    if (currentRunMode_ != BatchRunMode::sequential || !isBatchRunning_) {
        return;
    }
    if (batchStopRequested_) {
        if (activeJobControllers_.empty()) {
            finishBatchRun("Batch stopped.");
        }
        return;
    }
    if (hasQueuedJobs() || !activeJobControllers_.empty()) {
        return;
    }
    finishBatchRun(batchOutcomeMessage("Batch complete"));
}

// --- Launch and the run's reports -----------------------------------------------------------------

void AppModel::launchJob(BatchJob& job, std::shared_ptr<CopyRunController> controller,
                         bool continueSequentially) {
    // Handed over before the JobRun is built, so the controller knows the drives from the start.
    controller->setRequiredVolumes(job.requiredVolumes());

    JobRunRequest request;
    // Each launch gets its own token, even when the same job runs again. That is how reports of an
    // earlier run are told from those of the current one.
    request.token = ++lastRunToken_;
    request.copy.sourceRoot = job.sourceURL();
    request.copy.folderName = job.folderName();
    request.copy.checksumMode = job.checksumMode();
    // Settings of the model, as opposed to the job, are read at launch; a change made during the
    // run applies to jobs launched later.
    request.copy.missingSourceFilePolicy = missingSourceFilePolicySelection_;
    request.copy.writeTextReport = job.textReportEnabled();
    request.copy.writePDFReport = job.pdfReportEnabled();
    request.copy.retrieveCameraMetadataForPDFReport = cameraMetadataInReportsEnabled_;
    request.copy.retrieveTimecodeForPDFReport = timecodeInReportsEnabled_;
    request.copy.generateThumbnailsForPDFReport = pdfThumbnailsEnabled_;
    // requiresFreshCopy turns off the reuse of files already at the destination. markJobCompleted
    // clears it, so one completed run is enough to allow reuse again.
    request.copy.reuseMatchingFiles = !job.requiresFreshCopy;
    // Index 0 is the primary and 1 the backup, as in applyDestinationProgress. The folders were
    // recorded by applyRunFinished from earlier runs; with none recorded the destination is passed
    // without one.
    auto ownFolder = [&](int index) -> std::optional<std::filesystem::path> {
        const auto found = job.ownDestinationFolders.find(index);
        return found == job.ownDestinationFolders.end() ? std::nullopt : std::optional(found->second);
    };
    request.destinations.push_back({"primary", job.destinationRootURL(), ownFolder(0)});
    if (job.backupDestinationRootURL()) {
        request.destinations.push_back({"backup", *job.backupDestinationRootURL(), ownFolder(1)});
    }
    request.controller = controller;
    request.pdfReportWriter = environment_.pdfReportWriter;

    // Reports cross to the main thread by value; a model that is gone receives nothing.
    QPointer<AppModel> guard(this);
    auto post = environment_.runReportPoster;
    if (!post) {
        // The default poster ignores the flag that marks the end of a run. A queued call runs from
        // the event loop, even when it is posted from the main thread.
        post = [](Task report, bool) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(report), Qt::QueuedConnection);
        };
    }
    // Each report is applied on the main thread while the model lives.
    auto forward = [guard, post]<typename Report>(void (AppModel::*apply)(Report), bool endsRun) {
        // The report type is stripped of const and reference, so each report is held as a value of
        // its own and does not refer to data of the run's thread.
        return [guard, post, apply, endsRun](std::remove_cvref_t<Report> report) {
            // The shared pointer lets the task be copied without copying the report.
            post(
                [guard, apply, report = std::make_shared<std::remove_cvref_t<Report>>(std::move(report))] {
                    // Checked when the task runs, not when it is posted, because the model may be
                    // destroyed in between.
                    if (guard) {
                        (guard.data()->*apply)(std::move(*report));
                    }
                },
                endsRun);
        };
    };
    JobRunEvents events;
    events.progress = forward(&AppModel::applyRunProgress, false);
    events.stoppedItself = forward(&AppModel::startStopGrace, false);
    events.waiting = forward(&AppModel::applyRunWaiting, false);
    events.finished = forward(&AppModel::applyRunFinished, true);
    // Kept aside because the request is moved into the run on the next line, while the token is
    // still needed as the key.
    const std::uint64_t token = request.token;
    auto run = std::make_unique<JobRun>(std::move(request), std::move(events));
    // With the default poster even a report sent at once waits for the event loop, so it finds its
    // token in runs_. The ID, not the job's pointer, is stored because the job may leave the list
    // first.
    runs_.emplace(token, RunningJob{job.id(), continueSequentially, std::move(controller), std::move(run)});
}

// Maps a report to the job it may still change, or null. Searching by token matters: the job's ID
// alone would also match a later run of the same job.
BatchJob* AppModel::activeJobOfRun(std::uint64_t token) const {
    // Only the job's current run, and only while it copies or verifies: a late report must not bring
    // a waiting, queued or finished job back to "copying".
    const auto running = runs_.find(token);
    if (running == runs_.end()) {
        return nullptr;
    }
    BatchJob* job = findJob(running->second.jobID);
    return job != nullptr && isWorking(job->status()) ? job : nullptr;
}

void AppModel::applyRunProgress(const JobRunProgress& report) {
    if (BatchJob* job = activeJobOfRun(report.token)) {
        // The destination's own row is updated first, then the figures of the whole job, which
        // come from a separate part of the report.
        applyDestinationProgress(report.destination, report.destinationIndex, report.title, *job);
        applyProgress(report.job, *job);
    }
}

void AppModel::applyRunWaiting(const JobRunWaiting& report) {
    if (BatchJob* job = activeJobOfRun(report.token)) {
        // Changes just the text; the next progress report replaces it.
        job->setDetailText(waitingForStuckDriveText(report.drive));
    }
}

void AppModel::applyRunFinished(JobRunFinished finished) {
    // Taking the entry out makes the end of a run count once. If a run was left behind and its own
    // report still arrives, the token is gone and the report is dropped.
    auto node = runs_.extract(finished.token);
    if (node.empty()) {
        return;
    }
    stopGraces_.forget(finished.token);
    RunningJob running = std::move(node.mapped());
    // The thread has handed over its last value; this returns at once.
    running.run->join();
    running.run.reset();

    // A job that has left the list gets no outcome, yet the steps after this block still run, so
    // the batch goes on.
    if (BatchJob* job = findJob(running.jobID)) {
        // Recorded whatever the outcome, so that a later run of a failed, stopped or waiting job
        // is given the same folders by launchJob.
        for (auto& [index, folder] : finished.ownFolders) {
            job->ownDestinationFolders[index] = std::move(folder);
        }
        // The order of these cases decides the outcome. A run that succeeded is completed even if
        // a stop came in meanwhile, and a lost drive leads to waiting only while no stop was
        // requested.
        if (finished.outcome.hasValue()) {
            const JobRunResults& results = finished.outcome.value();
            markJobCompleted(*job, results.primary, results.backup);
        } else if (finished.disconnectedVolume && !batchStopRequested_) {
            markJobWaitingForDrive(*job, *finished.disconnectedVolume);
        } else if (finished.failedBeforeStop) {
            // The run had failed and stopped itself before the user's Stop: the failure is the news.
            markJobFailed(*job, finished.outcome.error());
        } else if (finished.isStop || batchStopRequested_) {
            markJobCancelled(*job);
        } else {
            markJobFailed(*job, finished.outcome.error());
        }
    }

    // Must come before the batch checks below: they take an empty map to mean that no run is left,
    // and would otherwise leave the batch open.
    activeJobControllers_.erase(running.jobID);
    if (currentRunMode_ == BatchRunMode::parallel) {
        finishParallelBatchIfNeeded();
    } else if (running.continueSequentially) {
        processNextQueuedJob();
    } else {
        finishSequentialBatchIfNeeded();
    }
}

void AppModel::startStopGrace(std::uint64_t token) {
    // Reached both from stopBatch and from a run that stopped itself. An ended run, or one for
    // which stopGraces_ declines a new grace time, gets no timer.
    if (!runs_.contains(token) || !stopGraces_.stopped(token, std::chrono::steady_clock::now())) {
        return;
    }
    // A run stuck in a call on a drive that hangs is stopped all the same once its grace time is over.
    QTimer::singleShot(JobRun::stopGrace, Qt::PreciseTimer, this, [this] { leaveBehindStoppedRuns(); });
}

void AppModel::leaveBehindStoppedRuns() {
    // Collected first and applied afterwards, since applyRunFinished removes entries from runs_
    // and may launch further jobs.
    std::vector<JobRunFinished> leftBehind;
    for (const std::uint64_t token : stopGraces_.due(std::chrono::steady_clock::now())) {
        const auto running = runs_.find(token);
        // A run that has ended has its own report on the way.
        if (running != runs_.end() && !running->second.run->joinFor(std::chrono::milliseconds(0))) {
            leftBehind.push_back(running->second.run->leaveBehind());
        }
    }
    for (JobRunFinished& finished : leftBehind) {
        applyRunFinished(std::move(finished));
    }
    // A timer that fired a little early leaves a grace time still running: look again when it ends.
    const auto now = std::chrono::steady_clock::now();
    if (const auto next = stopGraces_.nextEnd(now)) {
        // Rounded up, because a timer cut to whole milliseconds could fire early again: 2.3 ms
        // left becomes 3 ms, not 2. The lower bound of 1 ms keeps a wait of zero from firing again
        // at once.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
        QTimer::singleShot(std::max(wait, std::chrono::milliseconds(1)), Qt::PreciseTimer, this,
                           [this] { leaveBehindStoppedRuns(); });
    }
}

void AppModel::stopAndJoinRuns(std::chrono::steady_clock::time_point deadline) {
    // All runs are asked to stop before any is waited for, so they wind down side by side instead
    // of one after another.
    for (auto& [token, running] : runs_) {
        running.controller->requestStop();
    }
    for (auto& [token, running] : runs_) {
        // The deadline is shared by all runs: with 5 s to go, a first run that takes 3 s leaves 2
        // s for the rest. Once it has passed, the negative remainder becomes 0 and each remaining
        // run is just polled.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!running.run->joinFor(std::max(left, std::chrono::milliseconds(0)))) {
            // The result is not applied here, unlike in leaveBehindStoppedRuns, so the job keeps
            // the state it had. Clearing runs_ below also makes later reports find no token.
            running.run->leaveBehind();
        }
    }
    runs_.clear();
}

// --- Progress, speed and estimates ----------------------------------------------------------------

void AppModel::applyDestinationProgress(const CopyProgress& report, int destinationIndex,
                                        const std::string& title, BatchJob& job) {
    std::optional<DestinationSpeedSample> stored;
    if (const auto found = job.destinationSpeedSamples.find(destinationIndex);
        found != job.destinationSpeedSamples.end()) {
        stored = found->second;
    }
    std::optional<double> speed;
    // Copying reports with a byte count move the speed sample on. Others, such as verifying
    // reports, leave it alone and show the speed derived from the last copying sample. Samples are
    // kept per destination, so a slow backup does not distort the primary's figure.
    if (report.phase == CopyPhase::copying && report.bytesProcessed) {
        DestinationSpeedUpdate update =
            nextDestinationSpeed(stored, environment_.clock(), *report.bytesProcessed);
        job.destinationSpeedSamples[destinationIndex] = update.sample;
        speed = update.speed;
    } else {
        speed = currentDestinationSpeed(stored);
    }
    // Filled by position, so the order here must follow the fields of DestinationCopyProgress.
    DestinationCopyProgress row{title,
                                report.phase,
                                report.fractionCompleted,
                                report.message,
                                report.bytesProcessed.value_or(0),
                                report.totalBytes,
                                speed};
    if (destinationIndex == 1) {
        job.setBackupCopyProgress(std::move(row));
    } else if (destinationIndex == 0) {
        job.setPrimaryCopyProgress(std::move(row));
    }
}

void AppModel::applyProgress(const CopyProgress& report, BatchJob& job) {
    // Every phase other than verifying is shown as copying.
    job.setStatus(report.phase == CopyPhase::verifying ? BatchJobStatus::verifying : BatchJobStatus::copying);
    job.setProgress(report.fractionCompleted);
    job.setDetailText(report.message);
    // The aggregate summary reads the job's remaining time, so it must follow the two updates.
    updateTransferMetrics(job, report);
    updateTimingEstimates(job, report.fractionCompleted);
    refreshAggregateTimingSummary();
}

void AppModel::updateTransferMetrics(BatchJob& job, const CopyProgress& report) {
    // A report without a byte count keeps the earlier figures instead of resetting them to zero.
    if (!report.bytesProcessed) {
        return;
    }
    job.setBytesCopied(*report.bytesProcessed);
    if (report.totalBytes) {
        job.setTotalBytesToCopy(report.totalBytes);
    }
    // Bytes read while verifying are not copying speed, so the sample and the speed stay as the
    // copying phase left them.
    if (report.phase != CopyPhase::copying) {
        return;
    }
    const JobSpeedState state{job.lastSpeedSampleAt, job.lastSpeedSampleBytes,
                              job.transferSpeedBytesPerSecond()};
    const JobSpeedState next = nextJobSpeed(state, environment_.clock(), *report.bytesProcessed);
    job.lastSpeedSampleAt = next.lastSampleAt;
    job.lastSpeedSampleBytes = next.lastSampleBytes;
    // The sample moves on with each copying report, but the setter is called just when the speed
    // has changed.
    if (next.speed != state.speed) {
        job.setTransferSpeedBytesPerSecond(next.speed);
    }
}

void AppModel::updateTimingEstimates(BatchJob& job, double fraction) {
    const TimePoint now = environment_.clock();
    if (!job.startedAt) {
        return;
    }
    // pausedAt is passed along because a pause still going on is not yet part of
    // accumulatedPausedTime; resumeBatch adds it there later.
    const double elapsed = activeElapsedSeconds(*job.startedAt, now, job.accumulatedPausedTime, job.pausedAt);
    job.setElapsedActiveTime(elapsed);
    job.lastProgressAt = now;
    const TimeEstimate estimate = estimateTime(elapsed, fraction);
    job.setEstimatedTotalTime(estimate.total);
    job.setEstimatedTimeRemaining(estimate.remaining);
}

void AppModel::refreshAggregateTimingSummary() {
    std::vector<TaskTimeLeft> tasks;
    for (const BatchJob* job : jobs_) {
        if (isWorking(job->status())) {
            tasks.push_back({true, job->estimatedTimeRemaining()});
        }
    }
    // Taken between the two loops on purpose: at this point the list holds working jobs alone, and
    // queued ones follow.
    const auto activeCount = tasks.size();
    for (const BatchJob* job : jobs_) {
        if (job->status() == BatchJobStatus::queued) {
            tasks.push_back({false, job->estimatedTimeRemaining()});
        }
    }
    // Jobs that run side by side are over when the slowest is, so their longest time counts. This
    // holds for parallel mode and for a running batch with at least two jobs at work.
    const bool useMaximum =
        currentRunMode_ == BatchRunMode::parallel || (isBatchRunning_ && activeCount >= 2);
    const AggregateTimeLeft timeLeft = aggregateTimeLeft(tasks, useMaximum);
    publish(allTasksEstimatedTimeRemaining_, timeLeft.seconds);
    publish(hasUnknownTaskTimeRemaining_, timeLeft.hasUnknown);
}

// --- Outcomes -------------------------------------------------------------------------------------

void AppModel::markJobCompleted(BatchJob& job, const CopyResult& primary,
                                const std::optional<CopyResult>& backup) {
    // With a backup destination set, both copies must be verified; a missing backup result counts
    // as not verified.
    bool verified = verifiedByChecksum(primary) &&
                    (!job.backupDestinationRootURL() || (backup && verifiedByChecksum(*backup)));
    job.setVerificationCompleted(verified);
    job.setSourceChanges(mergedSourceChanges(primary, backup));
    // A source that changed during the copy withdraws the verified mark, even if the checksums
    // matched. The local flag is changed too, because it picks the word "Verified" or "Copied"
    // below.
    if (!job.sourceChanges().empty()) {
        verified = false;
        job.setVerificationCompleted(false);
    }
    job.setStatus(BatchJobStatus::done);
    job.setProgress(1.0);
    job.setPrimaryCopyProgress(completedDestinationProgress("Primary", primary));
    job.setBackupCopyProgress(backup ? std::optional(completedDestinationProgress("Backup", *backup))
                                     : std::nullopt);
    job.setResultFolderURL(primary.destinationFolderURL);
    job.setBackupResultFolderURL(backup ? std::optional(backup->destinationFolderURL) : std::nullopt);
    job.setManifestURL(primary.manifestURL);
    job.setBackupManifestURL(backup ? backup->manifestURL : std::nullopt);
    job.setReportURL(primary.reportURL);
    job.setBackupReportURL(backup ? backup->reportURL : std::nullopt);
    job.setPdfReportURL(primary.pdfReportURL);
    job.setBackupPDFReportURL(backup ? backup->pdfReportURL : std::nullopt);

    // A job with no start time has no elapsed time to work out, so just the remaining time is set.
    // Otherwise the total becomes the elapsed time, as nothing is left to estimate.
    if (!job.startedAt) {
        job.setEstimatedTimeRemaining(0.0);
    } else {
        const double elapsed = activeElapsedSeconds(*job.startedAt, environment_.clock(),
                                                    job.accumulatedPausedTime, job.pausedAt);
        job.setElapsedActiveTime(elapsed);
        job.setEstimatedTotalTime(elapsed);
        job.setEstimatedTimeRemaining(0.0);
    }

    // The mode that ran is named even when source changes withheld "Verified"; "checksum off" only when
    // no checksum was computed.
    const std::string size = platform::formatByteCount(primary.totalBytesCopied);
    const std::string mode = primary.checksumMode == ChecksumMode::none
                                 ? std::string("checksum off")
                                 : std::string(displayName(primary.checksumMode));
    // Without a checksum, 12 files give "Copied 12 files (", then the size, then ", checksum
    // off)." The optional sentences below are appended in a fixed order.
    std::string detail = (verified ? "Verified " : "Copied ") + std::to_string(primary.verifiedFileCount) +
                         " files (" + size + ", " + mode + ").";
    if (backup) {
        detail += " Backup destination completed.";
    }
    if (primary.skippedMissingFileCount > 0) {
        detail += " Skipped " + std::to_string(primary.skippedMissingFileCount) + " vanished file(s).";
    }
    if (primary.resumedExistingDestination || primary.skippedExistingFileCount > 0) {
        detail += " Resumed existing destination; skipped " +
                  std::to_string(primary.skippedExistingFileCount) + " matching file(s).";
    }
    if (primary.importedChecksumSidecarURL) {
        detail +=
            " Used checksum sidecar " + displayedLastPathComponent(*primary.importedChecksumSidecarURL) + ".";
    }
    job.setDetailText(detail);

    // A job may end without a speed sample. The average over the whole run then stands in, which
    // is why the elapsed time had to be set before; an average of zero is not stored.
    if (!job.transferSpeedBytesPerSecond()) {
        if (const double average = averageSpeed(job.elapsedActiveTime(), job.bytesCopied()); average > 0) {
            job.setTransferSpeedBytesPerSecond(average);
        }
    }

    DeliverySummary summary;
    summary.fileCount = primary.copiedFileCount;
    summary.bytes = primary.totalBytesCopied;
    summary.elapsed = job.elapsedActiveTime();
    summary.destinationCount = backup ? 2 : 1;
    summary.checksumVerified = job.verificationCompleted();
    summary.skippedMissingFiles = mergedSkippedFiles(primary, backup);
    // The largest of the three figures is used, since the destinations may have skipped different
    // files. Counts of 3 and 2 with a merged list of 4 paths give 4; counts of 3 and 5 with the
    // same list give 5.
    summary.skippedFiles =
        std::max({primary.skippedMissingFileCount, backup ? backup->skippedMissingFileCount : 0,
                  static_cast<std::int64_t>(summary.skippedMissingFiles.size())});
    summary.sourceChanges = job.sourceChanges();
    job.setDeliverySummary(std::move(summary));
    job.requiresFreshCopy = false;

    // Added to the text set above, so it must come after it. The summary keeps the changes as a
    // list instead.
    if (!job.sourceChanges().empty()) {
        job.setDetailText(job.detailText() +
                          " Source changed: " + std::to_string(job.sourceChanges().size()) +
                          " item(s). Close apps writing to the source and run another pass.");
    }
    runAfterCopyActions(job, primary, backup);
    rememberCopiedSource(job.sourceURL());
    updateCopySleepAssertion();
    refreshAggregateTimingSummary();
}

void AppModel::runAfterCopyActions(BatchJob& job, const CopyResult& primary,
                                   const std::optional<CopyResult>& backup) {
    if (revealDestinationAfterCopy_) {
        std::vector<std::filesystem::path> folders{primary.destinationFolderURL};
        if (backup) {
            folders.push_back(backup->destinationFolderURL);
        }
        revealInFileManager(folders);
    }
    // A changed source stays mounted, because the user has just been asked to copy from it again.
    if (ejectSourceAfterCopy_ && job.sourceChanges().empty()) {
        ejectSourceAfterCopyIfAllowed(job);
    }
}

// Treats a lost drive as a wait, not a failure: the issue describes the drive, but the error text
// is cleared and batchOutcomeMessage does not count the job as failed.
void AppModel::markJobWaitingForDrive(BatchJob& job, const std::filesystem::path& volume) {
    job.setStatus(BatchJobStatus::waitingForDrive);
    job.setIssue(CopyIssue::describe(SecureCopyError::driveDisconnected(volume), job.sourceURL(),
                                     job.destinationRootURL()));
    job.setDetailText("Waiting for original drive: " + displayedLastPathComponent(volume));
    job.setErrorText(std::nullopt);
    job.setReconnectReady(false);
    job.setTransferSpeedBytesPerSecond(std::nullopt);
    // Brings the elapsed time up to this moment with the progress as it stands; the bar is not set
    // back.
    updateTimingEstimates(job, job.progress());
    updateCopySleepAssertion();
    refreshAggregateTimingSummary();
}

// Keeps the progress reached and sets no issue or error text, since a stop by the user is not a
// fault of the copy.
void AppModel::markJobCancelled(BatchJob& job) {
    job.setStatus(BatchJobStatus::cancelled);
    updateTimingEstimates(job, job.progress());
    job.setDetailText("Stopped by user.");
    updateCopySleepAssertion();
    refreshAggregateTimingSummary();
}

// The same description goes into the error text and the detail text, while the issue is built from
// the error itself together with the source and the primary destination.
void AppModel::markJobFailed(BatchJob& job, const CopyError& error) {
    const std::string description = error.description();
    job.setStatus(BatchJobStatus::failed);
    job.setErrorText(description);
    job.setIssue(CopyIssue::describe(error, job.sourceURL(), job.destinationRootURL()));
    job.setDetailText("Failed: " + description);
    updateCopySleepAssertion();
    refreshAggregateTimingSummary();
}

// --- Pause, resume and stop -----------------------------------------------------------------------

std::vector<CopyRunController*> AppModel::chosenControllers() const {
    std::vector<CopyRunController*> controllers;
    for (const auto& [jobID, controller] : activeJobControllers_) {
        // Compared by address, so a controller shared by several jobs is listed once. The pointers
        // are borrowed from the map and batchController_ and must not outlive those entries.
        if (std::find(controllers.begin(), controllers.end(), controller.get()) == controllers.end()) {
            controllers.push_back(controller.get());
        }
    }
    // Covers a batch with no active job, such as a sequential one before its first job has
    // started.
    if (controllers.empty() && batchController_) {
        controllers.push_back(batchController_.get());
    }
    return controllers;
}

void AppModel::pauseBatch() {
    assertMainThread();
    if (!isBatchRunning_ || isBatchPaused_) {
        return;
    }
    const TimePoint now = environment_.clock();
    for (BatchJob* job : jobs_) {
        // A job that already has a pause time keeps it, since a later one would lose the part of
        // the pause already spent.
        if (isWorking(job->status()) && !job->pausedAt) {
            job->pausedAt = now;
        }
    }
    for (CopyRunController* controller : chosenControllers()) {
        controller->pause();
    }
    publish(isBatchPaused_, true);
}

void AppModel::resumeBatch() {
    assertMainThread();
    if (!isBatchRunning_ || !isBatchPaused_) {
        return;
    }
    const TimePoint now = environment_.clock();
    for (BatchJob* job : jobs_) {
        if (isWorking(job->status()) && job->pausedAt) {
            // Closes the open pause: paused at 100 s and resumed at 130 s adds 30 s, which then no
            // longer counts as active time. Clearing pausedAt keeps the same pause from being
            // counted twice.
            job->accumulatedPausedTime += secondsBetween(*job->pausedAt, now);
            job->pausedAt.reset();
        }
    }
    for (CopyRunController* controller : chosenControllers()) {
        controller->resume();
    }
    publish(isBatchPaused_, false);
}

void AppModel::stopBatch() {
    assertMainThread();
    if (!isBatchRunning_) {
        return;
    }
    // Set before the controllers are told, so that ends of runs applied from here on are judged as
    // part of a stop and no queued job follows them.
    batchStopRequested_ = true;
    publish(isBatchPaused_, false);
    for (CopyRunController* controller : chosenControllers()) {
        controller->requestStop();
    }
    // Gives each stopping run its grace time. startStopGrace just sets timers and leaves runs_
    // unchanged, so the loop may call it; the batch itself is closed later, when the last run's
    // end is applied.
    for (const auto& [token, running] : runs_) {
        if (running.controller->isStopRequested()) {
            startStopGrace(token);
        }
    }
    refreshAggregateTimingSummary();
}

} // namespace brimvale
