/*
 * Returns jobs that wait for a drive to the queue, and finished jobs whose source has changed.
 * refreshWaitingDrives looks at the drives of all waiting jobs and only marks which could resume,
 * while resumeWaitingJob looks again for one job and then starts it. Both draw from one token
 * counter, so a mark comes from the latest look alone. Drives are read through onDriveAnswer, and
 * jobs are found again by ID when the answer arrives, since they may have changed or gone
 * meanwhile.
 */
#include "model/AppModel.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <unordered_set>
#include <vector>

namespace brimvale {

namespace {

// Every drive the job depends on is mounted at its place again and proves to be the same drive. A
// drive without a volume UUID or a share identity cannot prove that. Calls into the drives.
bool requiredVolumesAreBack(const std::vector<CopyVolumeIdentity>& volumes) {
    // all_of is true for an empty range, so without this a job with no recorded drive would count
    // as ready.
    if (volumes.empty()) {
        return false;
    }
    return std::all_of(volumes.begin(), volumes.end(), [](const CopyVolumeIdentity& identity) {
        // Being mounted is not enough: a card at its old place with neither UUID nor remount URL
        // still gives false.
        return identity.isAvailable() && (identity.uuid || identity.remountURL);
    });
}

} // namespace

void AppModel::refreshWaitingDrives() {
    assertMainThread();
    // Parallel lists: entry i of both belongs to the same job. IDs are kept instead of pointers,
    // because a job may be removed before the answer.
    std::vector<platform::Uuid> waiting;
    std::vector<std::vector<CopyVolumeIdentity>> volumes;
    for (const BatchJob* job : jobs_) {
        if (job->status() == BatchJobStatus::waitingForDrive) {
            waiting.push_back(job->id());
            volumes.push_back(job->requiredVolumes());
        }
    }
    if (waiting.empty()) {
        return;
    }
    // Only the latest look marks the jobs: an older one saw the drives as they were before.
    const std::uint64_t token = ++waitingDrivesToken_;
    onDriveAnswer<std::vector<bool>>(
        [volumes = std::move(volumes)] {
            // One answer per job, in the order of the waiting list, which the handler relies on.
            std::vector<bool> answers;
            for (const auto& each : volumes) {
                answers.push_back(requiredVolumesAreBack(each));
            }
            return answers;
        },
        driveLookLimit,
        [token, waiting = std::move(waiting)](AppModel& model, DriveOutcome<std::vector<bool>> outcome) {
            if (token != model.waitingDrivesToken_) {
                return;
            }
            // A drive that does not answer is not back.
            const std::vector<bool> back = outcome.answer.value_or(std::vector<bool>(waiting.size(), false));
            // Both lists have the same length even without an answer: three waiting jobs and one
            // silent drive give three times false, as the look succeeds or fails as a whole.
            for (std::size_t index = 0; index < waiting.size(); ++index) {
                BatchJob* job = model.findJob(waiting[index]);
                // A job that was resumed or removed during the look must not be marked.
                if (job != nullptr && job->status() == BatchJobStatus::waitingForDrive) {
                    job->setReconnectReady(back[index]);
                }
            }
        });
}

void AppModel::resumeWaitingJob(const platform::Uuid& jobID) {
    assertMainThread();
    BatchJob* job = findJob(jobID);
    // A second press while the first is being checked is ignored; otherwise the job could be
    // started twice.
    if (job == nullptr || job->status() != BatchJobStatus::waitingForDrive ||
        checkingWaitingJobs_.contains(jobID)) {
        return;
    }
    std::unordered_set<platform::Uuid> checking = checkingWaitingJobs_;
    checking.insert(jobID);
    publish(checkingWaitingJobs_, std::move(checking));
    // Supersedes the looks still out: this one sees the drives as they are now.
    const std::uint64_t token = ++waitingDrivesToken_;
    // The drive being looked at when time runs out is the one named as not answering.
    const std::vector<CopyVolumeIdentity> volumes = job->requiredVolumes();
    // Shared and atomic, because the worker may still be stuck in a drive call, and writing to it
    // later, when the handler reads it after the time limit.
    auto lookingAt = std::make_shared<std::atomic<std::size_t>>(0);
    onDriveAnswer<bool>(
        [volumes, lookingAt] {
            // Drives are asked one by one, with the index stored before each call, so a call that
            // hangs leaves its own drive on record.
            for (std::size_t index = 0; index < volumes.size(); ++index) {
                lookingAt->store(index);
                if (!requiredVolumesAreBack({volumes[index]})) {
                    return false;
                }
            }
            // Reached when no drive failed; a job without recorded drives still may not resume.
            return !volumes.empty();
        },
        pressDriveLimit,
        [jobID, token, volumes, lookingAt](AppModel& model, DriveOutcome<bool> outcome) {
            // Removed before any return, or the job could not be resumed again.
            std::unordered_set<platform::Uuid> checking = model.checkingWaitingJobs_;
            checking.erase(jobID);
            model.publish(model.checkingWaitingJobs_, std::move(checking));
            BatchJob* job = model.findJob(jobID);
            if (job == nullptr || job->status() != BatchJobStatus::waitingForDrive) {
                return;
            }
            if (!outcome.answered()) {
                const std::size_t index = lookingAt->load();
                // With no recorded drive the index 0 is already out of range, and the destination
                // is named instead.
                model.showDriveSilent(index < volumes.size() ? volumes[index].url
                                                             : job->destinationRootURL());
                return;
            }
            // The token guards only the mark. The resume below goes by this job's own answer, even
            // if a newer look has begun.
            if (token == model.waitingDrivesToken_) {
                job->setReconnectReady(*outcome.answer);
            }
            if (!*outcome.answer) {
                model.showAlert(
                    "Reconnect the original drives at their original locations. Brimvale checks the "
                    "volume UUID or network share identity before resuming. If the drive does not "
                    "provide a stable identity, confirm it yourself, remove this waiting task, and "
                    "add it again.");
                return;
            }
            // Nothing is started while a source volume is being ejected; the job stays waiting and
            // can be resumed afterwards.
            if (!model.ejectingSourceVolumes_.empty()) {
                return;
            }
            // Put back in the queue first, so that it is no longer a waiting job when the start
            // takes it up.
            model.resetJobToQueued(*job);
            model.startQueuedJobsInParallel({job});
        });
}

void AppModel::runAnotherPass(const platform::Uuid& jobID) {
    assertMainThread();
    const auto found = std::find_if(jobs_.begin(), jobs_.end(), [&](const BatchJob* job) {
        return job->id() == jobID && job->status() == BatchJobStatus::done;
    });
    // Only a finished job with recorded source changes gets another pass.
    if (found == jobs_.end() || (*found)->sourceChanges().empty()) {
        return;
    }
    // The flag is set after the reset, so it stands whatever the reset does to the job. Nothing is
    // started here.
    resetJobToQueued(**found);
    (*found)->requiresFreshCopy = true;
}

} // namespace brimvale
