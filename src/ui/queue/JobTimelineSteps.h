#pragma once

#include "engine/BatchJobStatus.h"
#include "engine/ChecksumMode.h"
#include "engine/DestinationCopyProgress.h"
#include "ui/look/StatusVisuals.h"

#include <array>
#include <optional>
#include <string>

namespace brimvale {

// What the timeline of an expanded job row reads of its job.
struct JobTimelineFacts {
    BatchJobStatus status = BatchJobStatus::queued;
    double progress = 0;
    std::optional<CopyPhase> primaryPhase;
    bool verificationCompleted = false;
    ChecksumMode checksumMode = ChecksumMode::md5;
    bool textReportEnabled = true;
    bool pdfReportEnabled = false;
};

// One dot of the timeline "Queued", "Copying", "Verifying", "Report", "Done".
struct JobTimelineStep {
    std::string title;
    bool isComplete = false;
    bool isCurrent = false;
    Tint color;

    bool operator==(const JobTimelineStep&) const = default;
};

// The step the job has reached, 0 to 4; never 3.
int timelineIndex(const JobTimelineFacts& job);
std::array<JobTimelineStep, 5> timelineSteps(const JobTimelineFacts& job);
NamedColor timelineActiveColor(BatchJobStatus status);

// The status a destination's own bar is drawn in.
BatchJobStatus destinationStatus(BatchJobStatus jobStatus, const DestinationCopyProgress& row);

} // namespace brimvale
