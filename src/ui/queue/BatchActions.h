/*
 * Carries plain facts about jobs and the run into batchActions, and the resulting button states
 * and counts back out, so the rules need no widget or model.
 */
#pragma once

#include "engine/BatchJobStatus.h"

#include <vector>

namespace brimvale {

// What the queue header needs of one job.
struct QueueJobFacts {
    BatchJobStatus status = BatchJobStatus::queued;
    bool hasSourceChanges = false;
};

// isBatchPaused has an effect only while isBatchRunning is set.
struct BatchRunFacts {
    bool isBatchRunning = false;
    bool isBatchPaused = false;
    bool isEjectingSource = false;
};

// Of showsPause and showsResume at most one is set, and showsStop accompanies either.
struct BatchActions {
    bool startBatchEnabled = false;
    bool copyAllAtOnceEnabled = false;
    bool clearSuccessfulEnabled = false;
    bool showsPause = false;
    bool showsResume = false;
    bool showsStop = false;
    int queuedCount = 0;
    int waitingCount = 0;
    bool showsWaiting = false;

    bool operator==(const BatchActions&) const = default;
};

BatchActions batchActions(const std::vector<QueueJobFacts>& jobs, const BatchRunFacts& run);

} // namespace brimvale
