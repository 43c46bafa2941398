/*
 * Turns the user's choice of source, destinations and folder name into a batch job. A chosen path
 * is checked through onDriveAnswer and published only if the check passes, while judging and
 * preflight run on executors and come back to the main thread. Since answers arrive late, tokens
 * or comparisons of the paths decide whether one still counts, and QPointer guards cover a model
 * that is gone. addJobToBatch freezes paths, name and options in a request, has the drives read,
 * and finishAddingJob builds the job from that request, so edits made during the wait do not
 * change what is copied.
 */
#include "model/AppModel.h"
#include "model/FolderNaming.h"
#include "model/PathOverlap.h"
#include "model/SetupVerdict.h"
#include "platform/DisplayedText.h"
#include "platform/PathChecks.h"
#include "platform/PathText.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <system_error>

namespace brimvale {

// --- Sources and destinations ---------------------------------------------------------------------

void AppModel::chooseFolder(FolderPickerRequest request,
                            std::optional<std::filesystem::path> AppModel::*lastChosen,
                            void (AppModel::*use)(const std::filesystem::path&)) {
    assertMainThread();
    // Without a picker the request ends here silently, and nothing remembered or chosen changes.
    if (!environment_.folderPicker) {
        return;
    }
    // Callers leave the candidates empty; they are filled here from the folder last chosen for
    // this role and the general places.
    request.startCandidates = folderChooserStartCandidates(this->*lastChosen, environment_.chooserPlaces);
    // The answer may come after the model is gone, hence the guard. An answer without a path
    // leaves both the remembered folder and the current choice alone.
    environment_.folderPicker->chooseFolder(request, [guard = QPointer<AppModel>(this), lastChosen,
                                                      use](std::optional<std::filesystem::path> url) {
        if (guard && url) {
            // Remembered before the drive check, so even a folder that is then refused counts for
            // where the next dialog opens.
            guard.data()->*lastChosen = *url;
            (guard.data()->*use)(*url);
        }
    });
}

void AppModel::chooseDestinationFolder() {
    // The two member pointers bind the dialog to one role: where its last folder is kept, and
    // which setter receives the answer. They must name the same role.
    chooseFolder({"Set Destination", "Choose destination folder for the next batch job(s).", true, {}},
                 &AppModel::lastChosenDestinationFolder_, &AppModel::setDestinationFolder);
}

void AppModel::chooseBackupDestinationFolder() {
    chooseFolder({"Set Backup Destination", "Choose optional second destination for backup copy.", true, {}},
                 &AppModel::lastChosenBackupFolder_, &AppModel::setBackupDestinationFolder);
}

void AppModel::chooseSourceFolderManually() {
    chooseFolder({"Select Source",
                  "Select an SD card, CFast card, SSD, or any source folder to add as a batch job.",
                  false,
                  {}},
                 &AppModel::lastChosenSourceFolder_, &AppModel::setSourceFolder);
}

void AppModel::setDestinationFolder(const std::filesystem::path& url) {
    setDestination(url, false);
}

void AppModel::setBackupDestinationFolder(const std::filesystem::path& url) {
    setDestination(url, true);
}

namespace {

// What choosing a destination reads of the drives.
struct DestinationCheck {
    bool exists = false;
    bool isFolder = false;
    std::optional<std::string> refusal;
};

// Works on its arguments alone and reads no model state, so it can run while the main thread goes
// on. The caller must test exists before the other fields.
DestinationCheck checkDestination(const std::filesystem::path& url,
                                  const std::optional<std::filesystem::path>& other) {
    DestinationCheck check;
    check.exists = platform::itemExists(url);
    if (!check.exists) {
        // For a missing item the other fields keep their defaults: not a folder, no refusal.
        return check;
    }
    check.isFolder = platform::isFolder(url);
    if (check.isFolder && other && platform::isFolder(*other)) {
        // Compared as items, not as spellings: a link, a bind mount or another letter case must not
        // let two copies write into one folder.
        if (isSameItem(url, *other)) {
            // Equality is settled before nesting so that it gets its own message.
            check.refusal = std::string(sameDestinationsRefusal);
        } else if (isSameOrInside(url, *other) || isSameOrInside(*other, url)) {
            // Asked in both directions, because either folder may be the outer one: /raid against
            // /raid/day1 is refused whichever of the two was chosen first.
            check.refusal = std::string(nestedDestinationsRefusal);
        }
    }
    return check;
}

} // namespace

// Starts a check for one role and returns the token that its answer must present. Each role has
// its own counter, so a new source does not void a destination check still under way.
std::uint64_t AppModel::beginDropCheck(DropRole role, const std::filesystem::path& item) {
    const std::size_t index = dropRoleIndex(role);
    const std::uint64_t token = ++dropTokens_[index];
    // The whole array is replaced through publish, so one slot is changed in a copy and the other
    // roles keep theirs.
    std::array<std::optional<std::filesystem::path>, dropRoleCount> checking = checkingDrops_;
    checking[index] = item;
    publish(checkingDrops_, std::move(checking));
    return token;
}

// Clears the role's pending item only for the latest check. If checks 4 and 5 are both out, the
// answer to 4 gets false and the item shown for 5 stays.
bool AppModel::endDropCheck(DropRole role, std::uint64_t token) {
    const std::size_t index = dropRoleIndex(role);
    if (token != dropTokens_[index]) {
        return false;
    }
    std::array<std::optional<std::filesystem::path>, dropRoleCount> checking = checkingDrops_;
    checking[index].reset();
    publish(checkingDrops_, std::move(checking));
    return true;
}

void AppModel::setDestination(const std::filesystem::path& url, bool backup) {
    assertMainThread();
    const DropRole role = backup ? DropRole::backupDestination : DropRole::destination;
    const std::uint64_t token = beginDropCheck(role, url);
    // The worker compares against this copy; the same value is used later to notice that the other
    // destination has moved on.
    std::optional<std::filesystem::path> other = backup ? destinationURL_ : backupDestinationURL_;
    onDriveAnswer<DestinationCheck>(
        [url, other] { return checkDestination(url, other); }, pressDriveLimit,
        [url, backup, role, token, other](AppModel& model, DriveOutcome<DestinationCheck> outcome) {
            // Only compared here, not ended: the restart below needs the pending item to stay
            // shown.
            if (token != model.dropTokens_[dropRoleIndex(role)]) {
                return;
            }
            // The other destination changed meanwhile: compared against an old one, the answer would let
            // both write into one folder.
            if (other != (backup ? model.destinationURL_ : model.backupDestinationURL_)) {
                // Starts over with the same path and a new token, which also retires this answer.
                // It repeats until the other destination stays the same for the length of one
                // check.
                model.setDestination(url, backup);
                return;
            }
            model.endDropCheck(role, token);
            if (!outcome.answered()) {
                // A drive that gives no answer leaves the previous destination in place, as the
                // refusals below do.
                model.showDriveSilent(url);
                return;
            }
            const DestinationCheck& check = *outcome.answer;
            if (!check.exists) {
                model.showAlert(backup ? "Dropped backup destination does not exist."
                                       : "Dropped destination does not exist.");
                return;
            }
            if (check.refusal) {
                model.showAlert(*check.refusal);
                return;
            }
            // From here the choice counts. Both roles share this path, and only the flag selects
            // the field.
            model.publish(backup ? model.backupDestinationURL_ : model.destinationURL_,
                          std::optional<std::filesystem::path>(url));
            if (check.isFolder) {
                // Only folders enter the recent destinations.
                model.rememberRecentDestination(url);
            }
            // Must follow the publish, because the refresh reads the destination from the model.
            model.refreshPreflightSummary();
        });
}

// A source is not compared with another path, so endDropCheck can test the token and clear the
// pending item in one step.
void AppModel::setSourceFolder(const std::filesystem::path& url) {
    assertMainThread();
    const std::uint64_t token = beginDropCheck(DropRole::source, url);
    onDriveAnswer<bool>([url] { return platform::itemExists(url); }, pressDriveLimit,
                        [url, token](AppModel& model, DriveOutcome<bool> exists) {
                            if (!model.endDropCheck(DropRole::source, token)) {
                                return;
                            }
                            if (!exists.answered()) {
                                model.showDriveSilent(url);
                            } else if (!*exists.answer) {
                                model.showAlert("Dropped source does not exist.");
                            } else {
                                model.takeSource(url);
                            }
                        });
}

void AppModel::setFolder(DropRole role, const std::filesystem::path& url) {
    // There is no default branch, so a compiler that warns about unhandled enumerators points here
    // when a role is added.
    switch (role) {
    case DropRole::source:
        setSourceFolder(url);
        return;
    case DropRole::destination:
        setDestinationFolder(url);
        return;
    case DropRole::backupDestination:
        setBackupDestinationFolder(url);
        return;
    }
}

void AppModel::takeSource(const std::filesystem::path& url) {
    // A source already listed is only selected again, not added twice.
    if (std::find(availableSources_.begin(), availableSources_.end(), url) == availableSources_.end()) {
        std::vector<std::filesystem::path> more = availableSources_;
        more.push_back(url);
        // Sorted before publishing, so the list is not shown with the new entry at its end.
        sortInNameOrder(more);
        publish(availableSources_, std::move(more));
    }
    showSelectedSource(url);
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
    // Camera roll names need a label: with date part D and label A001 the result is D_A001, but a
    // label that sanitizes to nothing gives an empty name rather than a bare date.
    if (namingMode_ == FolderNamingMode::cameraRoll) {
        const std::string label = sanitizeFolderName(cameraCardLabel_);
        return label.empty() ? std::string() : cameraRollDatePart(cameraRollDate_) + "_" + label;
    }
    // In manual mode typed text wins if anything remains after sanitizing; otherwise the source
    // folder lends its name, so /media/CARD_A suggests CARD_A.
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
    // The job gets the checked name, while the gates are given the candidate as it stands.
    return checkedFolderName(pendingFolderNameCandidate());
}

std::string AppModel::cameraRollFolderPreview() const {
    assertMainThread();
    const std::string label = sanitizeFolderName(cameraCardLabel_);
    // Same pattern as the real name, but with a placeholder for a missing label. The placeholder
    // is for display: the candidate above stays empty in that case.
    return cameraRollDatePart(cameraRollDate_) + "_" + (label.empty() ? std::string("<CARD_LABEL>") : label);
}

SetupGateInput AppModel::captureSetupGateInput() const {
    // A snapshot by value, so judging needs no access to the model or its jobs. It also serves as
    // a key: two equal snapshots mean the same setup.
    SetupGateInput input{selectedSourceURL_,
                         destinationURL_,
                         backupDestinationURL_,
                         namingMode_,
                         pendingFolderNameCandidate(),
                         !ejectingSourceVolumes_.empty(),
                         {}};
    input.jobs.reserve(jobs_.size());
    for (const BatchJob* job : jobs_) {
        // Of the status only "done or not" is kept. A job going from queued to copying leaves the
        // snapshot equal and causes no new judging.
        input.jobs.push_back({job->sourceURL(), job->destinationRootURL(), job->backupDestinationRootURL(),
                              job->folderName(), job->status() == BatchJobStatus::done});
    }
    return input;
}

bool AppModel::isCurrentSetupAlreadyQueued() const {
    assertMainThread();
    // While a verdict is pending the answer is no, since the stored verdict belongs to an earlier
    // setup.
    return !isJudgingSetup() && setupVerdict_.isAlreadyQueued;
}

bool AppModel::canAddJob() const {
    assertMainThread();
    // Adding stays off until the present setup itself has been judged.
    return !isJudgingSetup() && setupVerdict_.canAddJob;
}

bool AppModel::isJudgingSetup() const {
    // Compared with a fresh snapshot instead of a flag, so the gates close the moment an input
    // changes, even before a refresh is requested.
    return !judgedSetup_ || !(*judgedSetup_ == captureSetupGateInput());
}

void AppModel::refreshSetupVerdict() {
    assertMainThread();
    SetupGateInput input = captureSetupGateInput();
    // This setup was already handed in, whether its verdict is out or still pending, so frequent
    // calls cost only a snapshot and a comparison.
    if (submittedSetup_ && *submittedSetup_ == input) {
        return;
    }
    submittedSetup_ = input;
    // Makes every verdict still under way outdated.
    const std::uint64_t token = ++setupVerdictToken_;
    QPointer<AppModel> guard(this);
    // The executor may run this at once or on another thread, so it carries its own input and
    // touches the model only inside apply.
    environment_.setupGateExecutor([guard, token, input = std::move(input)]() mutable {
        SetupVerdict verdict = judgeSetup(input);
        auto apply = [guard, token, input = std::move(input), verdict = std::move(verdict)]() mutable {
            // Only the verdict of the latest setup is shown.
            if (!guard || token != guard->setupVerdictToken_) {
                return;
            }
            // Stored before the verdict is published, so whoever reacts to the verdict finds it
            // paired with the setup it was made for.
            guard->judgedSetup_ = std::move(input);
            guard->publish(guard->setupVerdict_, std::move(verdict));
        };
        // An executor that runs inline gets its verdict applied before this function returns; from
        // another thread it is posted, because the model may be touched only on the main thread.
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            apply();
        } else {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(apply), Qt::QueuedConnection);
        }
    });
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

// Also decides how long the computer is kept awake: updateCopySleepAssertion holds the inhibitor
// while this is true.
bool AppModel::hasActiveCopyTasks() const {
    assertMainThread();
    return std::any_of(jobs_.begin(), jobs_.end(),
                       [](const BatchJob* job) { return isWorking(job->status()); });
}

// --- Preflight ------------------------------------------------------------------------------------

PreflightInput AppModel::capturePreflightInput(const std::string& folderName) const {
    // Source and destination must be set, as both are dereferenced unchecked; the two callers test
    // them first.
    return {*selectedSourceURL_, *destinationURL_, backupDestinationURL_, missingSourceFilePolicySelection_,
            folderName};
}

PreflightSummary AppModel::finishPreflightOnMainThread(PreflightComputation computation) const {
    // The second half of a preflight: it consults the fingerprints of sources already copied,
    // which belong to the model, so it cannot run with computePreflight on the worker.
    return finishPreflight(std::move(computation), [this](const std::string& fingerprint) {
        return copiedSourceFingerprints_.contains(fingerprint);
    });
}

void AppModel::refreshPreflightSummary() {
    assertMainThread();
    if (!selectedSourceURL_ || !destinationURL_) {
        // Without both ends there is nothing to check, and a summary left standing would describe
        // an earlier pair.
        publish(preflightSummary_, std::optional<PreflightSummary>());
        return;
    }
    PreflightInput input = capturePreflightInput(resolvePendingFolderName());
    QPointer<AppModel> guard(this);
    // Input and system are copied into the task, so the worker does not reach into the model.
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
                // Finished only now, so the fingerprints consulted are those known when the result
                // arrives.
                guard->publish(guard->preflightSummary_,
                               std::optional<PreflightSummary>(
                                   guard->finishPreflightOnMainThread(std::move(computation))));
            },
            Qt::QueuedConnection);
    });
}

// --- Add To Batch ---------------------------------------------------------------------------------

// The setup as it was when Add was chosen.
struct AppModel::JobToAdd {
    SetupGateInput gates;
    // Empty when source or destination was missing; the verdict then has to explain the refusal.
    std::optional<PreflightInput> preflight;
    std::string folderName;
    ChecksumMode checksumMode = ChecksumMode::md5;
    bool textReports = false;
    bool pdfReports = false;
};

// What the worker read of the setup's drives.
struct AppModel::JobToAddFindings {
    // If this does not allow the job, the two fields below stay empty.
    SetupVerdict verdict;
    std::optional<PreflightComputation> preflight;
    // Passed to the job's constructor, which then has no drive to read on the main thread.
    std::optional<BatchJob::Drives> drives;
};

void AppModel::addJobToBatch() {
    assertMainThread();
    // A press while the drives are being checked is answered by the control, which says so.
    if (checkingDrive_) {
        return;
    }
    // Shared, because the reading task and the answer handler both need the request after this
    // function has returned.
    auto request = std::make_shared<JobToAdd>();
    request->gates = captureSetupGateInput();
    request->folderName = resolvePendingFolderName();
    // A missing path is not refused here: the request goes on, and judging supplies the refusal.
    if (selectedSourceURL_ && destinationURL_) {
        request->preflight = capturePreflightInput(request->folderName);
    }
    request->checksumMode = checksumModeSelection_;
    request->textReports = textReportsEnabled_;
    request->pdfReports = pdfReportsEnabled_;

    auto read = [request, system = environment_.preflightSystem, drives = environment_.jobEnvironment] {
        // Judged anew instead of using the stored verdict, which may be pending or older than the
        // state of the drives.
        JobToAddFindings findings{judgeSetup(request->gates), std::nullopt, std::nullopt};
        // The longer reads are made only for a setup that may be added.
        if (findings.verdict.canAddJob && request->preflight) {
            const PreflightInput& input = *request->preflight;
            findings.preflight = computePreflight(input, system);
            findings.drives =
                BatchJob::readDrives(input.source, input.primaryDestination, input.backupDestination, drives);
        }
        return findings;
    };
    // The path named if no answer comes: the source if there is one, else the destination, else an
    // empty path.
    const std::filesystem::path drive =
        selectedSourceURL_ ? *selectedSourceURL_ : destinationURL_.value_or(std::filesystem::path());
    // Must come before the request, as the handler clears it; until then further presses return at
    // the top.
    publish(checkingDrive_, std::optional<std::filesystem::path>(drive));
    onDriveAnswer<JobToAddFindings>(
        std::move(read), pressDriveLimit,
        [request, drive](AppModel& model, DriveOutcome<JobToAddFindings> outcome) {
            // Cleared ahead of every return, or no job could be added after a silent drive.
            model.publish(model.checkingDrive_, std::optional<std::filesystem::path>());
            if (!outcome.answered()) {
                model.showDriveSilent(drive);
                return;
            }
            model.finishAddingJob(*request, std::move(*outcome.answer));
        });
}

void AppModel::finishAddingJob(const JobToAdd& request, JobToAddFindings findings) {
    // All three are needed below, where the preflight and the drives are dereferenced. Without a
    // refusal text the press ends silently.
    if (!findings.verdict.canAddJob || !findings.preflight || !findings.drives) {
        if (findings.verdict.refusal) {
            showAlert(*findings.verdict.refusal);
        }
        return;
    }
    PreflightSummary summary = finishPreflightOnMainThread(std::move(*findings.preflight));
    // Published even when it blocks, so the summary shown matches the alert.
    publish(preflightSummary_, std::optional<PreflightSummary>(summary));
    // Only the blocked severity stops the job; with a lesser one it is added and carries its
    // warnings along.
    if (summary.severity() == DestinationHealthSeverity::blocked) {
        TextLines message{"Preflight failed:"};
        for (const PreflightWarning& warning : summary.warnings) {
            // Every warning is listed, not just the blocking one: two warnings give a message of
            // three lines.
            message.push_back(warning.text);
        }
        showAlert(std::move(message));
        return;
    }

    // Present whenever findings.preflight is, since that was computed from it.
    const PreflightInput& input = *request.preflight;
    // The model becomes the QObject parent and so owns the job. The drive facts come from the
    // worker.
    auto* job = new BatchJob(input.source, input.primaryDestination, input.backupDestination,
                             request.folderName, request.checksumMode, request.textReports,
                             request.pdfReports, *findings.drives, environment_.jobEnvironment.clock, this);
    // These setters emit changed, so they run before the connection below and do not set off
    // judging for a job not yet in the list.
    job->setSourceThumbnail(sourcePreviewThumbnail_);
    job->setSourceCameraLabel(sourcePreviewCameraLabel_);
    job->setSourceClipName(sourcePreviewClipName_);
    job->setPreflightSummary(std::move(summary));
    // A job's status enters the gates: a finished job no longer holds its folder name.
    connect(job, &BatchJob::changed, this, &AppModel::refreshSetupVerdict);
    std::vector<BatchJob*> jobs = jobs_;
    jobs.push_back(job);
    publish(jobs_, std::move(jobs));
    populateJobSourcePreview(job->id(), job->sourceURL());
    refreshAggregateTimingSummary();

    if (namingMode_ == FolderNamingMode::manual) {
        // Empties the used name so the next job does not inherit it; in manual mode the suggestion
        // falls back to the source folder's name.
        setFolderNameInput({});
    } else {
        setCameraCardLabel({});
    }
}

} // namespace brimvale
