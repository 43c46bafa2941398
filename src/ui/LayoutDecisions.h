#pragma once

#include "engine/BatchJobStatus.h"
#include "engine/ChecksumMode.h"

#include <optional>
#include <string>
#include <vector>

namespace brimvale {

// A source and at least one destination (primary or backup) are chosen; nothing on disk is examined.
bool hasSourceAndDestination(bool hasSource, bool hasPrimary, bool hasBackup);

enum class SetupSectionForm { firstRun, compact };

struct MainLayoutForm {
    SetupSectionForm setupForm = SetupSectionForm::firstRun;
    bool showsSourceSection = false;
    bool showsQueue = false;
    // Height kept free below the setup area, in points.
    double reservedHeight = 40;

    bool operator==(const MainLayoutForm&) const = default;
};

MainLayoutForm mainLayoutForm(bool hasSource, bool hasPrimary, bool hasBackup, bool hasJobs);

// The setup area is as tall as its content while that fits in the column height less the reserve, and
// never negative.
double setupAreaHeight(double columnHeight, const MainLayoutForm& form, double contentHeight);

enum class ReadyToAddCalloutForm { alreadyQueued, ready, notReady };

ReadyToAddCalloutForm readyToAddCalloutForm(bool isCurrentSetupAlreadyQueued, bool canAddJob);

// "Select source, destination, and naming to add a batch job", whatever the model's reason for refusing
// the setup.
std::string notReadyCalloutText();

// "Ready to add <name> to batch".
std::string readyToAddText(const std::string& folderName);

// "Preview: <folder>".
std::string cameraRollPreviewText(const std::string& folderPreview);

// What the queue header needs of one job.
struct QueueJobFacts {
    BatchJobStatus status = BatchJobStatus::queued;
    bool hasSourceChanges = false;
};

struct BatchRunFacts {
    bool isBatchRunning = false;
    bool isBatchPaused = false;
    bool isEjectingSource = false;
};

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

// Below the breakpoint (1320 while a batch runs, else 1120) the header takes two rows.
bool queueHeaderUsesTwoRows(double headerWidth, bool isBatchRunning);

// "All tasks left: <time>", "+" when some job has no estimate; nothing while no batch runs.
std::optional<std::string> aggregateTimeLeftSummary(bool isBatchRunning, std::optional<double> estimate,
                                                    bool hasUnknownTaskTimeRemaining);

// "Checksum: Off (Fastest)", "Checksum: MD5", "Checksum: SHA-256".
std::string checksumSummaryText(ChecksumMode mode);

} // namespace brimvale
