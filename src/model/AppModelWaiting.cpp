#include "model/AppModel.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace brimvale {

namespace {

// Every drive the job depends on is mounted at its place again and proves to be the same drive. A
// drive without a volume UUID or a share identity cannot prove that. Calls into the drives.
bool requiredVolumesAreBack(const std::vector<CopyVolumeIdentity>& volumes) {
    if (volumes.empty()) {
        return false;
    }
    return std::all_of(volumes.begin(), volumes.end(), [](const CopyVolumeIdentity& identity) {
        return identity.isAvailable() && (identity.uuid || identity.remountURL);
    });
}

} // namespace

void AppModel::refreshWaitingDrives() {
    assertMainThread();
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
    const DriveOutcome<std::vector<bool>> outcome = askDrive<std::vector<bool>>(
        [volumes = std::move(volumes)] {
            std::vector<bool> answers;
            for (const auto& each : volumes) {
                answers.push_back(requiredVolumesAreBack(each));
            }
            return answers;
        },
        driveLookLimit);
    // A drive that does not answer is not back.
    const std::vector<bool> back = outcome.answer.value_or(std::vector<bool>(waiting.size(), false));
    for (std::size_t index = 0; index < waiting.size(); ++index) {
        BatchJob* job = findJob(waiting[index]);
        if (job != nullptr && job->status() == BatchJobStatus::waitingForDrive) {
            job->setReconnectReady(back[index]);
        }
    }
}

void AppModel::resumeWaitingJob(const platform::Uuid& jobID) {
    assertMainThread();
    BatchJob* job = findJob(jobID);
    if (job == nullptr || job->status() != BatchJobStatus::waitingForDrive) {
        return;
    }
    // Decide on the drives as they are now, not as the last mount notification left them.
    refreshWaitingDrives();
    if (!job->reconnectReady()) {
        showAlert(
            "Reconnect the original drives at their original locations. Brimvale checks the volume UUID "
            "or network share identity before resuming. If the drive does not provide a stable "
            "identity, confirm it yourself, remove this waiting task, and add it again.");
        return;
    }
    if (!ejectingSourceVolumes_.empty()) {
        return;
    }
    resetJobToQueued(*job);
    startQueuedJobsInParallel({job});
}

void AppModel::runAnotherPass(const platform::Uuid& jobID) {
    assertMainThread();
    const auto found = std::find_if(jobs_.begin(), jobs_.end(), [&](const BatchJob* job) {
        return job->id() == jobID && job->status() == BatchJobStatus::done;
    });
    if (found == jobs_.end() || (*found)->sourceChanges().empty()) {
        return;
    }
    resetJobToQueued(**found);
    (*found)->requiresFreshCopy = true;
}

} // namespace brimvale
