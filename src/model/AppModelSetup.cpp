#include "model/AppModel.h"
#include "model/FolderNaming.h"
#include "platform/PathText.h"
#include "model/PathOverlap.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <system_error>

namespace brimvale {

namespace {

struct PathKind {
    bool exists = false;
    bool isFolder = false;
};

PathKind kindOf(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return {std::filesystem::exists(status), std::filesystem::is_directory(status)};
}

bool isExistingFolder(const std::optional<std::filesystem::path>& path) {
    return path && kindOf(*path).isFolder;
}

std::filesystem::path resolvedPath(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path result = std::filesystem::weakly_canonical(path, error);
    return error ? path.lexically_normal() : result;
}

std::set<std::filesystem::path> resolvedDestinations(const std::filesystem::path& primary,
                                                     const std::optional<std::filesystem::path>& backup) {
    std::set<std::filesystem::path> roots{resolvedPath(primary)};
    if (backup) {
        roots.insert(resolvedPath(*backup));
    }
    return roots;
}

std::string folderNameAlert(FolderNameProblem problem) {
    switch (problem) {
    case FolderNameProblem::dotName:
        return "The folder name cannot be \".\" or \"..\". Enter another folder name.";
    case FolderNameProblem::tooLong:
        return "The folder name is too long: at most " + std::to_string(maximumFolderNameBytes) +
               " bytes are allowed. Enter a shorter folder name.";
    case FolderNameProblem::empty:
    case FolderNameProblem::none:
        break;
    }
    return "Enter a card label to generate the camera-roll folder name (example: CAM1).";
}

constexpr const char* sameDestinationAlert = "Primary and backup destination cannot be the same folder.";
constexpr const char* nestedDestinationAlert = "Primary and backup destination cannot be inside one another.";

} // namespace

// --- Sources and destinations ---------------------------------------------------------------------

void AppModel::chooseDestinationFolder() {
    assertMainThread();
    if (!environment_.folderPicker) {
        return;
    }
    if (auto url = environment_.folderPicker->chooseFolder(
            {"Set Destination", "Choose destination folder for the next batch job(s).", true,
             destinationURL_})) {
        setDestinationFolder(*url);
    }
}

void AppModel::chooseBackupDestinationFolder() {
    assertMainThread();
    if (!environment_.folderPicker) {
        return;
    }
    const auto initial = backupDestinationURL_ ? backupDestinationURL_ : destinationURL_;
    if (auto url = environment_.folderPicker->chooseFolder(
            {"Set Backup Destination", "Choose optional second destination for backup copy.", true,
             initial})) {
        setBackupDestinationFolder(*url);
    }
}

void AppModel::chooseSourceFolderManually() {
    assertMainThread();
    if (!environment_.folderPicker) {
        return;
    }
    if (auto url = environment_.folderPicker->chooseFolder(
            {"Select Source",
             "Select an SD card, CFast card, SSD, or any source folder to add as a batch job.", false,
             std::nullopt})) {
        setSourceFolder(*url);
    }
}

void AppModel::setDestinationFolder(const std::filesystem::path& url) {
    setDestination(url, false);
}

void AppModel::setBackupDestinationFolder(const std::filesystem::path& url) {
    setDestination(url, true);
}

void AppModel::setDestination(const std::filesystem::path& url, bool backup) {
    assertMainThread();
    const PathKind kind = kindOf(url);
    if (!kind.exists) {
        showAlert(backup ? "Dropped backup destination does not exist."
                         : "Dropped destination does not exist.");
        return;
    }
    const std::optional<std::filesystem::path>& other = backup ? destinationURL_ : backupDestinationURL_;
    if (kind.isFolder && isExistingFolder(other)) {
        // Compared as items, not as spellings: a link, a bind mount or another letter case must not
        // let two copies write into one folder.
        if (isSameItem(url, *other)) {
            showAlert(sameDestinationAlert);
            return;
        }
        if (isSameOrInside(url, *other) || isSameOrInside(*other, url)) {
            showAlert(nestedDestinationAlert);
            return;
        }
    }
    publish(backup ? backupDestinationURL_ : destinationURL_, std::optional<std::filesystem::path>(url));
    if (kind.isFolder) {
        rememberRecentDestination(url);
    }
    refreshPreflightSummary();
}

void AppModel::setSourceFolder(const std::filesystem::path& url) {
    assertMainThread();
    if (!kindOf(url).exists) {
        showAlert("Dropped source does not exist.");
        return;
    }
    if (std::find(availableSources_.begin(), availableSources_.end(), url) == availableSources_.end()) {
        std::vector<std::filesystem::path> sources = availableSources_;
        sources.push_back(url);
        sortInNameOrder(sources);
        publish(availableSources_, std::move(sources));
    }
    setSelectedSourceURL(url);
}

void AppModel::openCameraCardPreviewFromSelectedSource() {
    assertMainThread();
    if (!selectedSourceURL_) {
        showAlert("Select a source card/folder first.");
        return;
    }
    setCameraPreviewSourceURL(selectedSourceURL_);
}

// --- Naming and gates -----------------------------------------------------------------------------

std::string AppModel::pendingFolderNameCandidate() const {
    if (namingMode_ == FolderNamingMode::cameraRoll) {
        const std::string label = sanitizeFolderName(cameraCardLabel_);
        return label.empty() ? std::string() : cameraRollDatePart(cameraRollDate_) + "_" + label;
    }
    if (std::string typed = sanitizeFolderName(folderNameInput_); !typed.empty()) {
        return typed;
    }
    if (selectedSourceURL_) {
        return sanitizeFolderName(lastPathComponent(*selectedSourceURL_));
    }
    return {};
}

std::string AppModel::resolvePendingFolderName() const {
    assertMainThread();
    std::string name = pendingFolderNameCandidate();
    // "." or ".." would put the job into the destination itself or its parent, and an over-long name
    // cannot be created: neither names a job folder.
    return folderNameProblem(name) == FolderNameProblem::none ? name : std::string();
}

std::string AppModel::cameraRollFolderPreview() const {
    assertMainThread();
    const std::string label = sanitizeFolderName(cameraCardLabel_);
    return cameraRollDatePart(cameraRollDate_) + "_" + (label.empty() ? std::string("<CARD_LABEL>") : label);
}

bool AppModel::isCurrentSetupAlreadyQueued() const {
    assertMainThread();
    if (!selectedSourceURL_ || !destinationURL_) {
        return false;
    }
    const std::filesystem::path source = resolvedPath(*selectedSourceURL_);
    const auto destinations = resolvedDestinations(*destinationURL_, backupDestinationURL_);
    return std::any_of(jobs_.begin(), jobs_.end(), [&](const BatchJob* job) {
        return resolvedPath(job->sourceURL()) == source &&
               resolvedDestinations(job->destinationRootURL(), job->backupDestinationRootURL()) ==
                   destinations;
    });
}

std::optional<std::string> AppModel::setupConflict(const std::string& folderName) const {
    if (!selectedSourceURL_ || !destinationURL_) {
        return std::nullopt;
    }
    if (backupDestinationURL_) {
        if (isSameItem(*destinationURL_, *backupDestinationURL_)) {
            return sameDestinationAlert;
        }
        if (isSameOrInside(*destinationURL_, *backupDestinationURL_) ||
            isSameOrInside(*backupDestinationURL_, *destinationURL_)) {
            return nestedDestinationAlert;
        }
    }
    std::vector<std::filesystem::path> destinations{*destinationURL_};
    if (backupDestinationURL_) {
        destinations.push_back(*backupDestinationURL_);
    }
    for (const auto& destination : destinations) {
        // A destination in the source would copy the job into itself; a source in the job folder would
        // be overwritten by its own copy.
        if (isSameOrInside(destination, *selectedSourceURL_)) {
            return "A destination cannot be inside the source. Choose a destination outside the source "
                   "folder.";
        }
        if (!folderName.empty() && isSameOrInside(*selectedSourceURL_, destination / folderName)) {
            return "The source cannot be inside the job folder it would be copied to. Choose another source, "
                   "destination or folder name.";
        }
    }
    return unfinishedJobFolderConflict(folderName);
}

bool AppModel::canAddJob() const {
    assertMainThread();
    if (isCurrentSetupAlreadyQueued() || !ejectingSourceVolumes_.empty()) {
        return false;
    }
    if (!isExistingFolder(selectedSourceURL_) || !isExistingFolder(destinationURL_)) {
        return false;
    }
    if (backupDestinationURL_ && !isExistingFolder(backupDestinationURL_)) {
        return false;
    }
    const std::string folderName = resolvePendingFolderName();
    return !folderName.empty() && !setupConflict(folderName);
}

bool AppModel::canInspectCopy() const {
    assertMainThread();
    return selectedSourceURL_ && destinationURL_ && !isInspectingCopy_;
}

bool AppModel::hasQueuedJobs() const {
    assertMainThread();
    return std::any_of(jobs_.begin(), jobs_.end(),
                       [](const BatchJob* job) { return job->status() == BatchJobStatus::queued; });
}

bool AppModel::hasActiveCopyTasks() const {
    assertMainThread();
    return std::any_of(jobs_.begin(), jobs_.end(), [](const BatchJob* job) {
        return job->status() == BatchJobStatus::copying || job->status() == BatchJobStatus::verifying;
    });
}

// --- Preflight ------------------------------------------------------------------------------------

PreflightInput AppModel::capturePreflightInput(const std::string& folderName) const {
    return {*selectedSourceURL_, *destinationURL_, backupDestinationURL_, missingSourceFilePolicySelection_,
            folderName};
}

PreflightSummary AppModel::finishPreflightOnMainThread(PreflightComputation computation) const {
    return finishPreflight(std::move(computation), [this](const std::string& fingerprint) {
        return copiedSourceFingerprints_.contains(fingerprint);
    });
}

void AppModel::refreshPreflightSummary() {
    assertMainThread();
    if (!selectedSourceURL_ || !destinationURL_) {
        publish(preflightSummary_, std::optional<PreflightSummary>());
        return;
    }
    PreflightInput input = capturePreflightInput(resolvePendingFolderName());
    QPointer<AppModel> guard(this);
    environment_.previewExecutor([guard, input = std::move(input), system = environment_.preflightSystem] {
        PreflightComputation computation = computePreflight(input, system);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, source = input.source, primary = input.primaryDestination,
             computation = std::move(computation)]() mutable {
                // Stale when the setup it was computed for is no longer the one shown.
                if (!guard || guard->selectedSourceURL_ != source || guard->destinationURL_ != primary) {
                    return;
                }
                guard->publish(guard->preflightSummary_,
                               std::optional<PreflightSummary>(
                                   guard->finishPreflightOnMainThread(std::move(computation))));
            },
            Qt::QueuedConnection);
    });
}

// --- Add To Batch ---------------------------------------------------------------------------------

void AppModel::addJobToBatch() {
    assertMainThread();
    if (isCurrentSetupAlreadyQueued() || !ejectingSourceVolumes_.empty()) {
        return;
    }
    if (!selectedSourceURL_) {
        showAlert("Select a source volume/folder first.");
        return;
    }
    if (!isExistingFolder(selectedSourceURL_)) {
        showAlert(
            "Copy tasks require a source folder/card. File sources can be used with Inspect Copy only.");
        return;
    }
    if (!destinationURL_) {
        showAlert("Set a destination folder first.");
        return;
    }
    if (!isExistingFolder(destinationURL_)) {
        showAlert(
            "Copy tasks require a destination folder. File destinations can be used with Inspect Copy only.");
        return;
    }
    if (backupDestinationURL_ && !isExistingFolder(backupDestinationURL_)) {
        showAlert(
            "Copy tasks require backup destination to be a folder. File backup destinations can be used with "
            "Inspect Copy only.");
        return;
    }
    const std::string folderName = resolvePendingFolderName();
    if (folderName.empty()) {
        showAlert(folderNameAlert(folderNameProblem(pendingFolderNameCandidate())));
        return;
    }
    if (auto conflict = setupConflict(folderName)) {
        showAlert(std::move(*conflict));
        return;
    }

    PreflightSummary summary = finishPreflightOnMainThread(
        computePreflight(capturePreflightInput(folderName), environment_.preflightSystem));
    publish(preflightSummary_, std::optional<PreflightSummary>(summary));
    if (summary.severity() == DestinationHealthSeverity::blocked) {
        std::string message = "Preflight failed:\n";
        for (std::size_t index = 0; index < summary.warnings.size(); ++index) {
            message += (index == 0 ? "" : "\n") + summary.warnings[index];
        }
        showAlert(std::move(message));
        return;
    }

    auto* job = new BatchJob(*selectedSourceURL_, *destinationURL_, backupDestinationURL_, folderName,
                             checksumModeSelection_, textReportsEnabled_, pdfReportsEnabled_,
                             environment_.jobEnvironment, this);
    job->setSourceThumbnail(sourcePreviewThumbnail_);
    job->setSourceCameraLabel(sourcePreviewCameraLabel_);
    job->setSourceClipName(sourcePreviewClipName_);
    job->setPreflightSummary(std::move(summary));
    std::vector<BatchJob*> jobs = jobs_;
    jobs.push_back(job);
    publish(jobs_, std::move(jobs));
    populateJobSourcePreview(job->id(), job->sourceURL());
    refreshAggregateTimingSummary();

    if (namingMode_ == FolderNamingMode::manual) {
        setFolderNameInput({});
    } else {
        setCameraCardLabel({});
    }
}

} // namespace brimvale
