/*
 * Decides whether the source volume of a finished job may be ejected, ejects it and records the
 * outcome. Each route, reporting or silent, asks sourceEjectUnavailableReason first, then goes
 * through ejectSourceMedia to the platform ejector and returns in applyEjectOutcome. A success
 * there can start the next eject, so completed sources go one after another. The set
 * ejectingSourceVolumes_ holds the volume in flight and blocks a second eject until the outcome
 * has cleared it.
 */
#include "model/AppModel.h"
#include "platform/DisplayedText.h"
#include "platform/PathText.h"

#include <QPointer>
#include <algorithm>

namespace brimvale {

namespace {

// Without trailing separators, so "/media/u/CARD/" and "/media/u/CARD" name one volume.
std::string withoutTrailingSeparators(const std::filesystem::path& path) {
    std::string text = path.native();
    // A lone "/" keeps its separator, since stripping it would leave an empty string for the file
    // system root.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// The path is the volume's root or lies beneath it; a sibling that merely shares the prefix does not.
bool isOnVolume(const std::filesystem::path& path, const std::filesystem::path& volume) {
    const std::string item = withoutTrailingSeparators(path);
    const std::string root = withoutTrailingSeparators(volume);
    if (item == root) {
        return true;
    }
    // The separator at the end is what rejects siblings: "/media/u/CARD2/a" does not start with
    // "/media/u/CARD/". A root of "/" already ends in one, and adding another would give "//",
    // which ordinary absolute paths do not match.
    const std::string prefix = root == "/" ? root : root + "/";
    return item.starts_with(prefix);
}

} // namespace

// An empty result means the eject may go ahead; otherwise the first failing check supplies the
// text. Callers that get an empty result may dereference sourceVolumeURL(), because a job without
// a volume has been turned away.
std::optional<std::string> AppModel::sourceEjectUnavailableReason(const BatchJob& job) const {
    assertMainThread();
    if (job.status() != BatchJobStatus::done) {
        return "Finish copying before ejecting the source.";
    }
    if (!job.sourceIsEjectable() || !job.sourceVolumeURL()) {
        return "This source is not removable or ejectable media.";
    }
    if (job.sourceMediaEjected()) {
        return "Source media has been ejected.";
    }
    if (!ejectingSourceVolumes_.empty()) {
        return "Wait for the current eject operation to finish.";
    }
    if (hasActiveCopyTasks()) {
        return "Wait for active copy and verification tasks to finish.";
    }
    const std::filesystem::path& volume = *job.sourceVolumeURL();
    const bool neededByQueuedTask = std::any_of(jobs_.begin(), jobs_.end(), [&](const BatchJob* other) {
        if (other->status() != BatchJobStatus::queued && other->status() != BatchJobStatus::waitingForDrive) {
            return false;
        }
        return other->sourceVolumeURL() == volume || other->destinationVolumeURL() == volume ||
               other->backupDestinationVolumeURL() == volume;
    });
    if (neededByQueuedTask) {
        return "A queued task still needs this media. Finish or remove that task first.";
    }
    return std::nullopt;
}

void AppModel::ejectSourceMedia(const platform::Uuid& jobID, bool reportErrors) {
    assertMainThread();
    BatchJob* job = findJob(jobID);
    if (job == nullptr) {
        return;
    }
    if (const auto reason = sourceEjectUnavailableReason(*job)) {
        if (reportErrors) {
            showAlert(*reason);
        }
        return;
    }
    const std::filesystem::path volume = *job->sourceVolumeURL();
    auto ejecting = ejectingSourceVolumes_;
    ejecting.insert(volume);
    setEjectingSourceVolumes(std::move(ejecting));

    // The ejector answers on the main thread; a model that is gone by then drops the outcome.
    QPointer<AppModel> guard(this);
    environment_.volumeEjector->unmountAndEject(
        volume, [guard, volume, reportErrors](platform::EjectOutcome outcome) {
            if (guard) {
                guard->applyEjectOutcome(volume, reportErrors, outcome);
            }
        });
}

void AppModel::applyEjectOutcome(const std::filesystem::path& volume, bool reportErrors,
                                 const platform::EjectOutcome& outcome) {
    assertMainThread();
    // Cleared before anything else, as sourceEjectUnavailableReason refuses while this set has an
    // entry and the next eject below would otherwise be blocked.
    auto ejecting = ejectingSourceVolumes_;
    ejecting.erase(volume);
    setEjectingSourceVolumes(std::move(ejecting));

    if (!outcome.success) {
        // A chain of automatic ejections ends here.
        if (reportErrors) {
            showAlert("Could not eject " + displayedLastPathComponent(volume) + ". " +
                      outcome.errorDescription);
        }
        return;
    }
    // Several jobs can share one volume, so all of them are marked, not just the one that asked.
    // The mark also keeps the chain finite: a marked job is no longer eligible.
    for (BatchJob* job : jobs_) {
        if (job->sourceVolumeURL() == volume) {
            job->setSourceMediaEjected(true);
        }
    }
    if (selectedSourceURL_ && isOnVolume(*selectedSourceURL_, volume)) {
        showSelectedSource(std::nullopt);
    }
    refreshMountedSources();
    if (ejectSourceAfterCopy_ && !isBatchRunning_) {
        ejectNextCompletedSourceIfNeeded();
    }
}

void AppModel::ejectNextCompletedSourceIfNeeded() {
    assertMainThread();
    const auto next = std::find_if(jobs_.begin(), jobs_.end(), [this](const BatchJob* job) {
        return job->sourceChanges().empty() && !sourceEjectUnavailableReason(*job);
    });
    if (next != jobs_.end()) {
        ejectSourceMedia((*next)->id(), false);
    }
}

void AppModel::ejectSourceAfterCopyIfAllowed(BatchJob& job) {
    // A source that changed during the copy is never ejected automatically.
    if (job.sourceChanges().empty() && !sourceEjectUnavailableReason(job)) {
        ejectSourceMedia(job.id(), false);
    }
}

} // namespace brimvale
