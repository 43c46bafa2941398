/*
 * Works out the five timeline steps of a job and the status in which each destination's bar is
 * drawn. timelineSteps() gets the current position from timelineIndex(), then gives each step its
 * title, flags and color. All functions are free of state and depend only on the facts passed in.
 */
#include "ui/queue/JobTimelineSteps.h"

namespace brimvale {

namespace {

constexpr std::array<const char*, 5> titles{"Queued", "Copying", "Verifying", "Report", "Done"};

} // namespace

int timelineIndex(const JobTimelineFacts& job) {
    switch (job.status) {
    case BatchJobStatus::queued:
        return 0;
    case BatchJobStatus::copying:
        return 1;
    case BatchJobStatus::verifying:
        return 2;
    case BatchJobStatus::done:
        return 4;
    case BatchJobStatus::failed:
    case BatchJobStatus::cancelled:
    case BatchJobStatus::waitingForDrive:
        break;
    }
    // Failed, cancelled and waiting jobs name no step, so it is inferred from how far they got. A
    // job that failed at progress 0.4 while its primary was copying gives 1; at 0 it gives 0.
    if (job.progress >= 1.0) {
        return 4;
    }
    if (job.primaryPhase == CopyPhase::verifying) {
        return 2;
    }
    return job.progress > 0 ? 1 : 0;
}

NamedColor timelineActiveColor(BatchJobStatus status) {
    // The status palette, with a finished job always green.
    return statusLabel(status, true, false).color;
}

std::array<JobTimelineStep, 5> timelineSteps(const JobTimelineFacts& job) {
    const int current = timelineIndex(job);
    const bool done = job.status == BatchJobStatus::done;
    const Tint dimmed{NamedColor::secondary, 0.55};
    // Names and sizes alone verify nothing: such a job's current step reads "Not verified".
    const bool skipsVerifying = done ? !job.verificationCompleted : job.checksumMode == ChecksumMode::none;
    const bool skipsReport = !job.textReportEnabled && !job.pdfReportEnabled;
    std::array<JobTimelineStep, 5> steps;
    for (int i = 0; i < 5; ++i) {
        JobTimelineStep& step = steps[static_cast<std::size_t>(i)];
        const bool skipped = (i == 2 && skipsVerifying) || (i == 3 && skipsReport);
        // A skipped step is never marked complete and stays dimmed even when it is the current
        // one, since the color choice below is not reached.
        if (skipped) {
            step.title = i == 2 ? "Not verified" : "No report";
            step.isCurrent = i == current && !done;
            step.color = dimmed;
            continue;
        }
        step.title = titles[static_cast<std::size_t>(i)];
        if (i < current) {
            step.isComplete = true;
        } else {
            // A finished job has index 4, so the last step counts as complete here and no step is
            // current. A job cancelled at progress 1.0 also has index 4, but its last step stays
            // current and gray.
            step.isComplete = done;
            step.isCurrent = i == current && !done;
        }
        // Red and gray mark only the step where the job stopped; the steps before it stay green.
        if (step.isCurrent && job.status == BatchJobStatus::failed) {
            step.color = {NamedColor::red};
        } else if (step.isCurrent && job.status == BatchJobStatus::cancelled) {
            step.color = {NamedColor::gray};
        } else if (step.isComplete) {
            step.color = {NamedColor::green};
        } else if (step.isCurrent) {
            step.color = {timelineActiveColor(job.status)};
        } else {
            step.color = dimmed;
        }
    }
    return steps;
}

BatchJobStatus destinationStatus(BatchJobStatus jobStatus, const DestinationCopyProgress& row) {
    // A finished job does not settle the bar alone: a row below 1.0 is still drawn by its own
    // phase.
    if (jobStatus == BatchJobStatus::done && row.progress >= 1.0) {
        return BatchJobStatus::done;
    }
    if (jobStatus == BatchJobStatus::failed || jobStatus == BatchJobStatus::cancelled) {
        return jobStatus;
    }
    // No phase means that this destination has not started, even if the job is already copying.
    if (!row.phase) {
        return BatchJobStatus::queued;
    }
    return *row.phase == CopyPhase::verifying ? BatchJobStatus::verifying : BatchJobStatus::copying;
}

} // namespace brimvale
