/*
 * Decides in one pass over the jobs, plus the state of the run, which queue actions are enabled or
 * shown. It changes nothing and holds no state, so an empty queue simply yields zero counts and
 * disabled job actions.
 */
#include "ui/queue/BatchActions.h"

#include <vector>

namespace brimvale {

BatchActions batchActions(const std::vector<QueueJobFacts>& jobs, const BatchRunFacts& run) {
    BatchActions actions;
    bool anyWorking = false;
    for (const QueueJobFacts& job : jobs) {
        actions.queuedCount += job.status == BatchJobStatus::queued ? 1 : 0;
        actions.waitingCount += job.status == BatchJobStatus::waitingForDrive ? 1 : 0;
        anyWorking =
            anyWorking || job.status == BatchJobStatus::copying || job.status == BatchJobStatus::verifying;
        // One finished job without source changes is enough; finished jobs with changes do not
        // count.
        actions.clearSuccessfulEnabled =
            actions.clearSuccessfulEnabled || (job.status == BatchJobStatus::done && !job.hasSourceChanges);
    }
    const bool anyQueued = actions.queuedCount > 0;
    actions.startBatchEnabled = anyQueued && !anyWorking && !run.isBatchRunning && !run.isEjectingSource;
    // Unlike starting a batch, this stays enabled while another job copies or a batch runs.
    actions.copyAllAtOnceEnabled = anyQueued && !run.isEjectingSource;
    actions.showsPause = run.isBatchRunning && !run.isBatchPaused;
    actions.showsResume = run.isBatchRunning && run.isBatchPaused;
    actions.showsStop = run.isBatchRunning;
    actions.showsWaiting = actions.waitingCount > 0;
    return actions;
}

} // namespace brimvale
