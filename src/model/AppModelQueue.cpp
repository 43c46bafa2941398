/*
 * Edits the job list and answers the controls of single jobs. Removing, moving and clearing build
 * a new list and publish it whole, then refresh the timing summary; removed jobs are destroyed
 * later by the event loop. Opening a report or revealing a copy first asks the drive through
 * askForJobControl, which notes the open question in checkingJobDrives_, and acts once the answer
 * or its absence comes back.
 */
#include "engine/SecureCopyEngine.h"
#include "model/AppModel.h"
#include "model/PathOverlap.h"
#include "platform/PathChecks.h"

#include <QPointer>
#include <algorithm>
#include <system_error>

namespace brimvale {

// Positions refer to jobs_ as it stands on entry. One past the end matches no index and a repeated
// one matches once, so neither does harm: with three jobs, {1, 1, 7} removes just the second.
// Whether a job is working is for the caller to check.
void AppModel::removeJobsAt(const std::vector<std::size_t>& positions) {
    std::vector<BatchJob*> kept;
    std::vector<BatchJob*> removed;
    for (std::size_t index = 0; index < jobs_.size(); ++index) {
        (std::find(positions.begin(), positions.end(), index) == positions.end() ? kept : removed)
            .push_back(jobs_[index]);
    }
    publish(jobs_, std::move(kept));
    // The list without them is published first, so jobs_ no longer holds these pointers when
    // deleteLater() destroys the objects on a later pass of the event loop.
    for (BatchJob* job : removed) {
        job->deleteLater();
    }
}

void AppModel::removeJobs(const std::set<std::size_t>& positions) {
    assertMainThread();
    std::vector<std::size_t> kept;
    for (const std::size_t position : positions) {
        if (position < jobs_.size() && !isWorking(jobs_[position]->status())) {
            kept.push_back(position);
        }
    }
    removeJobsAt(kept);
    refreshAggregateTimingSummary();
}

// The destination is an insertion point in the list before the move. With A B C D, moving position
// 0 to destination 3 leaves B C D, counts B and C as lying before 3, inserts at 2 and gives B C A
// D. Moved jobs keep their relative order, even when they were not adjacent.
void AppModel::moveJobs(const std::set<std::size_t>& positions, std::size_t destination) {
    assertMainThread();
    std::set<std::size_t> moving;
    for (const std::size_t position : positions) {
        if (position < jobs_.size()) {
            moving.insert(position);
        }
    }
    // One working job among them refuses the whole move, not just its own part.
    if (std::any_of(moving.begin(), moving.end(),
                    [&](std::size_t position) { return isWorking(jobs_[position]->status()); })) {
        return;
    }
    if (isBatchRunning_ && !isBatchPaused_) {
        return;
    }
    destination = std::min(destination, jobs_.size());
    std::vector<BatchJob*> moved;
    std::vector<BatchJob*> others;
    std::size_t insertAt = 0;
    for (std::size_t index = 0; index < jobs_.size(); ++index) {
        if (moving.contains(index)) {
            moved.push_back(jobs_[index]);
        } else {
            // Only jobs that stay are counted, because the index is used on others, which does not
            // contain the moved ones.
            if (index < destination) {
                ++insertAt;
            }
            others.push_back(jobs_[index]);
        }
    }
    others.insert(others.begin() + static_cast<std::ptrdiff_t>(insertAt), moved.begin(), moved.end());
    publish(jobs_, std::move(others));
    refreshAggregateTimingSummary();
}

void AppModel::clearSuccessfulJobs() {
    assertMainThread();
    std::vector<std::size_t> positions;
    for (std::size_t index = 0; index < jobs_.size(); ++index) {
        // A done job whose source changed stays listed, so clearing the successes does not hide
        // that finding.
        if (jobs_[index]->status() == BatchJobStatus::done && jobs_[index]->sourceChanges().empty()) {
            positions.push_back(index);
        }
    }
    removeJobsAt(positions);
    refreshAggregateTimingSummary();
}

void AppModel::removeJob(const platform::Uuid& jobID) {
    assertMainThread();
    const auto found =
        std::find_if(jobs_.begin(), jobs_.end(), [&](const BatchJob* job) { return job->id() == jobID; });
    if (found == jobs_.end() || isWorking((*found)->status())) {
        return;
    }
    removeJobsAt({static_cast<std::size_t>(found - jobs_.begin())});
    refreshAggregateTimingSummary();
}

void AppModel::retryJob(const platform::Uuid& jobID) {
    assertMainThread();
    BatchJob* job = findJob(jobID);
    if (job == nullptr ||
        (job->status() != BatchJobStatus::failed && job->status() != BatchJobStatus::cancelled)) {
        return;
    }
    resetJobToQueued(*job);
    job->requiresFreshCopy = true;
    // Without a running batch the job just waits as queued.
    if (isBatchRunning_) {
        startQueuedJobInParallel(jobID);
    }
}

std::optional<std::filesystem::path> AppModel::checkingJobDrive(const BatchJob& job,
                                                                JobDriveAction action) const {
    const auto found = std::find_if(checkingJobDrives_.begin(), checkingJobDrives_.end(),
                                    [&](const JobDriveQuestion& question) {
                                        return question.job == job.id() && question.action == action;
                                    });
    return found == checkingJobDrives_.end() ? std::nullopt : std::optional(found->item);
}

// Asks the drive one question for one control of a job: read supplies the answer, and then
// receives the outcome along with the model. The question is listed in checkingJobDrives_ while it
// is open, keyed by job ID and action, so a job can wait for its report and its folders at the
// same time but not twice for either.
template <typename Answer>
void AppModel::askForJobControl(const BatchJob& job, JobDriveAction action, const std::filesystem::path& item,
                                std::function<Answer()> read,
                                std::function<void(AppModel&, DriveOutcome<Answer>)> then) {
    // The control says that it waits; a second press would only stack another question on the drive.
    if (checkingJobDrive(job, action)) {
        return;
    }
    std::vector<JobDriveQuestion> checking = checkingJobDrives_;
    checking.push_back({job.id(), action, item});
    publish(checkingJobDrives_, std::move(checking));
    // The ID is captured, not the job, which may be removed before the answer comes.
    onDriveAnswer<Answer>(
        std::move(read), pressDriveLimit,
        [jobID = job.id(), action, then = std::move(then)](AppModel& model, DriveOutcome<Answer> outcome) {
            // The question is taken off the list before then runs, answered or not, so the control
            // is free again whatever then does. The list is read afresh, as other questions may
            // have come or gone meanwhile.
            std::vector<JobDriveQuestion> checking = model.checkingJobDrives_;
            std::erase_if(checking, [&](const JobDriveQuestion& question) {
                return question.job == jobID && question.action == action;
            });
            model.publish(model.checkingJobDrives_, std::move(checking));
            then(model, std::move(outcome));
        });
}

void AppModel::openCopyReport(const BatchJob& job, const std::filesystem::path& reportURL) {
    assertMainThread();
    askForJobControl<bool>(
        job, JobDriveAction::openReport, reportURL, [reportURL] { return platform::itemExists(reportURL); },
        [reportURL](AppModel& model, DriveOutcome<bool> exists) {
            if (!exists.answered()) {
                model.showDriveSilent(reportURL);
                return;
            }
            if (!*exists.answer) {
                model.showAlert("This report is no longer available. Reconnect its drive or "
                                "check whether the file was moved.");
                return;
            }
            if (!model.environment_.desktop || !model.environment_.desktop->openFile(reportURL)) {
                model.showAlert("The report could not be opened. Choose a default application "
                                "for this file type in the file manager.");
            }
        });
}

void AppModel::revealCopiedFolders(const BatchJob& job, const std::optional<std::filesystem::path>& only) {
    assertMainThread();
    std::vector<std::filesystem::path> candidates;
    if (only) {
        candidates.push_back(*only);
    } else {
        if (job.resultFolderURL()) {
            candidates.push_back(*job.resultFolderURL());
        }
        if (job.backupResultFolderURL()) {
            candidates.push_back(*job.backupResultFolderURL());
        }
    }
    if (candidates.empty()) {
        showAlert(
            "The copied folder is no longer available. Reconnect its drive or check whether it was moved.");
        return;
    }
    using Folders = std::vector<std::filesystem::path>;
    // The first candidate only names the question; read checks them all and drops those that are
    // missing. With the main copy present and the backup gone, just the main one is revealed. The
    // alert about a missing folder appears when none is left.
    askForJobControl<Folders>(
        job, JobDriveAction::revealCopy, candidates.front(),
        [candidates]() mutable {
            std::erase_if(candidates,
                          [](const std::filesystem::path& folder) { return !platform::itemExists(folder); });
            return candidates;
        },
        [first = candidates.front()](AppModel& model, DriveOutcome<Folders> outcome) {
            if (!outcome.answered()) {
                model.showDriveSilent(first);
                return;
            }
            const Folders& folders = *outcome.answer;
            if (folders.empty()) {
                model.showAlert("The copied folder is no longer available. Reconnect its drive or check "
                                "whether it was moved.");
                return;
            }
            model.revealInFileManager(folders);
        });
}

void AppModel::revealSource(const BatchJob& job) {
    assertMainThread();
    revealInFileManager({job.sourceURL()});
}

void AppModel::revealInFileManager(const std::vector<std::filesystem::path>& items) {
    if (!environment_.desktop) {
        return;
    }
    // The callback may run after the model is gone, hence the QPointer.
    environment_.desktop->revealItems(items, [model = QPointer<AppModel>(this)] {
        if (model != nullptr) {
            model->showAlert("No file manager could show the item. Install or start a file manager, or open "
                             "the folder from another application.");
        }
    });
}

// An empty result allows a parallel start. With no batch running, or one in another mode, nothing
// stands in the way here.
std::optional<std::string> AppModel::parallelStartUnavailableReason() const {
    assertMainThread();
    if (isBatchRunning_ && currentRunMode_ == BatchRunMode::sequential) {
        return "This batch copies one job at a time; queued jobs start in their turn. Stop the batch to "
               "copy them all at once.";
    }
    return std::nullopt;
}

} // namespace brimvale
