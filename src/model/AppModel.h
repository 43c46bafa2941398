#pragma once

#include "engine/BatchRunMode.h"
#include "engine/ChecksumMode.h"
#include "engine/CopyInspectResult.h"
#include "engine/CopyRunController.h"
#include "engine/FolderNamingMode.h"
#include "engine/MissingSourceFilePolicy.h"
#include "engine/PdfReportWriter.h"
#include "engine/PreflightSummary.h"
#include "engine/SourcePreviewMediaKind.h"
#include "model/BatchJob.h"
#include "model/CopyInspector.h"
#include "model/DesktopActions.h"
#include "model/DriveQuery.h"
#include "model/DropRole.h"
#include "model/FolderChooserPlaces.h"
#include "model/FolderPicker.h"
#include "model/JobRun.h"
#include "model/MountedSourceMonitor.h"
#include "model/PreferencesStore.h"
#include "model/PreflightScan.h"
#include "model/SerialQueue.h"
#include "model/SetupVerdict.h"
#include "model/StopGrace.h"
#include "model/desktop/NotificationPermission.h"
#include "platform/DisplayedText.h"
#include "platform/desktop/DesktopNotifier.h"
#include "platform/desktop/SleepInhibitor.h"
#include "platform/desktop/VolumeEjector.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace brimvale {

// A job's controls that ask a drive before they act.
enum class JobDriveAction { openReport, revealCopy };

// Where the model reaches the system; every part left empty takes the real one.
struct AppModelEnvironment {
    // Null: the user's own settings.
    std::shared_ptr<PreferencesStore> preferences;
    // Runs the preflight. Empty: the model's own serial queue.
    Executor previewExecutor;
    // Runs the source preview. Empty: the preflight's queue when the model made it, else a serial queue
    // of the model's own.
    Executor sourcePreviewExecutor;
    // Judges the setup for the views. Empty: a serial queue of the model's own.
    Executor setupGateExecutor;
    // Runs Inspect Copy scans. Empty: one thread per inspection, stopped and joined by the model.
    Executor inspectExecutor;
    Clock clock;
    MountedSourceMonitor::Options mounts;
    // Null: the desktop notification service on the session bus.
    std::shared_ptr<NotificationPermissionService> notificationPermission;
    // Null: the choose operations do nothing.
    std::shared_ptr<FolderPicker> folderPicker;
    // Where a chooser opens before a folder was chosen for its role.
    FolderChooserPlaces chooserPlaces = FolderChooserPlaces::ofUser();
    BatchJob::Environment jobEnvironment = BatchJob::systemEnvironment();
    PreflightSystem preflightSystem;
    // Writes the PDF reports of job runs; null: a run asked for a PDF report fails.
    std::shared_ptr<PdfReportWriter> pdfReportWriter;
    // Opens reports and reveals folders; null: the file manager over the session bus.
    std::shared_ptr<DesktopActions> desktop;
    // Keeps the machine awake while copies run; null: logind on the system bus.
    std::shared_ptr<platform::SleepInhibitor> sleepInhibitor;
    // Posts the batch-finished notification; null: the notification service on the session bus.
    std::shared_ptr<platform::DesktopNotifier> notifier;
    // Unmounts and ejects finished sources; null: udisks2 on the system bus.
    std::shared_ptr<platform::VolumeEjector> volumeEjector;
    // Carries a job run's reports to the main thread; called on worker threads, in the order the run
    // made them; `endsRun` marks its last one. Empty: queued to the main thread's event loop.
    std::function<void(Task report, bool endsRun)> runReportPoster;
};

// The single observable state of the application. Main thread only. Every write of a published
// property emits changed(), also when the value stays the same; the preference properties save
// themselves on every write.
class AppModel final : public QObject {
    Q_OBJECT
public:
    using Environment = AppModelEnvironment;

    explicit AppModel(Environment environment = {}, QObject* parent = nullptr);
    ~AppModel() override;

    // Setup.
    const std::optional<std::filesystem::path>& destinationURL() const { return destinationURL_; }
    const std::optional<std::filesystem::path>& backupDestinationURL() const { return backupDestinationURL_; }
    const std::vector<std::filesystem::path>& recentDestinationURLs() const { return recentDestinationURLs_; }
    const std::vector<std::filesystem::path>& availableSources() const { return availableSources_; }
    const std::optional<std::filesystem::path>& selectedSourceURL() const { return selectedSourceURL_; }
    // Refreshes the source preview and the preflight summary on every write. A source chosen here
    // supersedes a dropped one whose drive has not answered yet.
    void setSelectedSourceURL(std::optional<std::filesystem::path> value);

    // Source preview of the selected source.
    const std::optional<Thumbnail>& sourcePreviewThumbnail() const { return sourcePreviewThumbnail_; }
    const std::optional<std::string>& sourcePreviewCameraLabel() const { return sourcePreviewCameraLabel_; }
    const std::optional<std::string>& sourcePreviewClipName() const { return sourcePreviewClipName_; }
    const std::optional<SourcePreviewMediaKind>& sourcePreviewMediaKind() const {
        return sourcePreviewMediaKind_;
    }
    bool isLoadingSourcePreview() const { return isLoadingSourcePreview_; }
    bool sourcePreviewHasContent() const;
    bool sourcePreviewIsUnavailable() const;
    std::string sourcePreviewStatusText() const;
    // The name of the placeholder symbol: "waveform", "photo.stack" or "film.stack.fill".
    std::string sourcePreviewPlaceholderIcon() const;

    // Naming.
    const std::string& folderNameInput() const { return folderNameInput_; }
    void setFolderNameInput(std::string value);
    FolderNamingMode namingMode() const { return namingMode_; }
    void setNamingMode(FolderNamingMode value);
    std::chrono::system_clock::time_point cameraRollDate() const { return cameraRollDate_; }
    void setCameraRollDate(std::chrono::system_clock::time_point value);
    const std::string& cameraCardLabel() const { return cameraCardLabel_; }
    void setCameraCardLabel(std::string value);
    const std::optional<std::filesystem::path>& cameraPreviewSourceURL() const {
        return cameraPreviewSourceURL_;
    }
    void setCameraPreviewSourceURL(std::optional<std::filesystem::path> value);

    // Preferences; each write saves it.
    ChecksumMode checksumModeSelection() const { return checksumModeSelection_; }
    void setChecksumModeSelection(ChecksumMode value);
    MissingSourceFilePolicy missingSourceFilePolicySelection() const {
        return missingSourceFilePolicySelection_;
    }
    void setMissingSourceFilePolicySelection(MissingSourceFilePolicy value);
    // Changed only through setNotificationsEnabled.
    bool notificationsEnabled() const { return notificationsEnabled_; }
    bool textReportsEnabled() const { return textReportsEnabled_; }
    void setTextReportsEnabled(bool value);
    bool pdfReportsEnabled() const { return pdfReportsEnabled_; }
    void setPdfReportsEnabled(bool value);
    bool cameraMetadataInReportsEnabled() const { return cameraMetadataInReportsEnabled_; }
    void setCameraMetadataInReportsEnabled(bool value);
    bool timecodeInReportsEnabled() const { return timecodeInReportsEnabled_; }
    void setTimecodeInReportsEnabled(bool value);
    bool pdfThumbnailsEnabled() const { return pdfThumbnailsEnabled_; }
    void setPdfThumbnailsEnabled(bool value);
    bool revealDestinationAfterCopy() const { return revealDestinationAfterCopy_; }
    void setRevealDestinationAfterCopy(bool value);
    bool ejectSourceAfterCopy() const { return ejectSourceAfterCopy_; }
    void setEjectSourceAfterCopy(bool value);

    // Queue.
    const std::vector<BatchJob*>& jobs() const { return jobs_; }
    const std::set<std::filesystem::path>& ejectingSourceVolumes() const { return ejectingSourceVolumes_; }
    // Written by the source ejection while it runs.
    void setEjectingSourceVolumes(std::set<std::filesystem::path> value);

    // The one modal alert. Messages raised while it shows wait in order; dismissing it (false) shows the
    // next one at once.
    const TextLines& alertMessage() const { return alertMessage_; }
    bool isShowingAlert() const { return isShowingAlert_; }
    void setShowingAlert(bool value);
    const std::deque<TextLines>& pendingAlerts() const { return pendingAlerts_; }

    const std::optional<PreflightSummary>& preflightSummary() const { return preflightSummary_; }
    bool isShowingCopyInspector() const { return isShowingCopyInspector_; }
    void setShowingCopyInspector(bool value);
    bool isInspectingCopy() const { return isInspectingCopy_; }
    // While Add To Batch waits for the setup's drives: the drive it names to the user ("Checking …").
    const std::optional<std::filesystem::path>& checkingDrive() const { return checkingDrive_; }
    // While the job's Open Report or Reveal Copy waits for a drive: the item it names to the user.
    std::optional<std::filesystem::path> checkingJobDrive(const BatchJob& job, JobDriveAction action) const;
    // While the drive of an item dropped or chosen for a role has not answered: that item.
    const std::optional<std::filesystem::path>& checkingDrop(DropRole role) const {
        return checkingDrops_[dropRoleIndex(role)];
    }
    // While the drives of a waiting job asked to resume have not answered.
    bool isCheckingDrivesOf(const platform::Uuid& jobID) const {
        return checkingWaitingJobs_.contains(jobID);
    }
    const std::optional<CopyInspectResult>& copyInspectResult() const { return copyInspectResult_; }

    // Inspect Copy: compares a source with its destinations by relative path and size. Only the latest
    // inspection publishes its result.
    void inspectCopy();
    void inspectCopy(const BatchJob& job);

    // Mounted sources.
    // Lists the mounted sources again; they show once a worker has looked at their mount points.
    void refreshMountedSources();

    // Notifications: switching on asks the desktop's notification service; only the latest request's
    // outcome applies.
    void setNotificationsEnabled(bool enabled);

    // Sources and destinations.
    void chooseDestinationFolder();
    void chooseBackupDestinationFolder();
    void chooseSourceFolderManually();
    // Each returns at once; a worker looks at the item's drive, and the item is taken or refused when
    // it answers. A later call for the same role supersedes one still waiting.
    void setDestinationFolder(const std::filesystem::path& url);
    void setBackupDestinationFolder(const std::filesystem::path& url);
    void setSourceFolder(const std::filesystem::path& url);
    // The one of the three above for the role.
    void setFolder(DropRole role, const std::filesystem::path& url);
    void openCameraCardPreviewFromSelectedSource();

    // Naming and gates.
    std::string resolvePendingFolderName() const;
    std::string cameraRollFolderPreview() const;
    // The background verdict of the current setup; false while it is still being judged.
    bool canAddJob() const;
    bool isCurrentSetupAlreadyQueued() const;
    // The gates of the current setup as last judged in the background, for views: reading it touches
    // no disk. Judged again whenever the setup, the queue's jobs or the ejections change.
    const SetupVerdict& setupVerdict() const { return setupVerdict_; }
    // The current setup has not been judged yet; setupVerdict() still shows an earlier one.
    bool isJudgingSetup() const;
    bool canInspectCopy() const;
    bool hasQueuedJobs() const;
    bool hasActiveCopyTasks() const;

    // Preflight.
    void refreshPreflightSummary();

    // Sources copied before. A worker reads the drives; `then` gets the answer on this thread, false when
    // the drives do not answer in time.
    void shouldWarnAboutExistingCopiedSource(const std::filesystem::path& sourceURL,
                                             const std::filesystem::path& primaryDestinationURL,
                                             const std::optional<std::filesystem::path>& backupDestinationURL,
                                             const std::string& folderName, std::function<void(bool)> then);
    void rememberCopiedSource(const std::filesystem::path& url);
    const std::set<std::string>& copiedSourceFingerprints() const { return copiedSourceFingerprints_; }

    // Add To Batch. Returns at once; the setup's drives are read by a worker, and the job is added, or an
    // alert says why not, once they answer.
    void addJobToBatch();

    // Batch runs: one job at a time in list order, or every queued job at once.
    bool isBatchRunning() const { return isBatchRunning_; }
    bool isBatchPaused() const { return isBatchPaused_; }
    // Seconds left for the active and queued jobs; absent when no counted job has an estimate.
    const std::optional<double>& allTasksEstimatedTimeRemaining() const {
        return allTasksEstimatedTimeRemaining_;
    }
    bool hasUnknownTaskTimeRemaining() const { return hasUnknownTaskTimeRemaining_; }
    void startBatch();
    void startBatchParallel();
    void startQueuedJobInParallel(const platform::Uuid& jobID);
    void startQueuedJobsInParallel(const std::vector<BatchJob*>& jobs);
    void pauseBatch();
    void resumeBatch();
    void stopBatch();

    // Queue editing and job actions. Positions outside the list are ignored.
    void removeJobs(const std::set<std::size_t>& positions);
    void moveJobs(const std::set<std::size_t>& positions, std::size_t destination);
    void clearSuccessfulJobs();
    void removeJob(const platform::Uuid& jobID);
    void retryJob(const platform::Uuid& jobID);
    // A press while the job's previous one waits for its drive changes nothing.
    void openCopyReport(const BatchJob& job, const std::filesystem::path& reportURL);
    void revealCopiedFolders(const BatchJob& job,
                             const std::optional<std::filesystem::path>& only = std::nullopt);
    // Shows the job's source selected in the file manager.
    void revealSource(const BatchJob& job);
    // Why queued jobs cannot be started beside the running batch now: a batch that copies one job at a
    // time starts each in its turn. Absent when they can, or when no batch runs.
    std::optional<std::string> parallelStartUnavailableReason() const;

    // Source ejection: one at a time; the outcome arrives later on the main thread. The reason is
    // absent when the job's source can be ejected now.
    std::optional<std::string> sourceEjectUnavailableReason(const BatchJob& job) const;
    void ejectSourceMedia(const platform::Uuid& jobID, bool reportErrors);

    // Waiting for drives and another pass. Resuming returns at once; the job resumes, or an alert says
    // why not, once a worker has looked at its drives.
    void resumeWaitingJob(const platform::Uuid& jobID);
    void runAnotherPass(const platform::Uuid& jobID);

    // Posts a desktop notification through the model's notifier.
    void postDesktopNotification(const std::string& message);

    // URLs in name order: by last path component, case ignored, in the user's locale; stable.
    static void sortInNameOrder(std::vector<std::filesystem::path>& urls);

signals:
    // A published property was written.
    void changed();
    // The Media Preview window's source was written (to a different value or not).
    void cameraPreviewSourceURLChanged();
    // A batch ended, with its final message.
    void batchFinished(const QString& message);

private:
    template <class T> void publish(T& field, T value) {
        assertMainThread();
        field = std::move(value);
        emit changed();
    }
    void assertMainThread() const;
    void showAlert(TextLines message);
    void showMountedSources(std::vector<std::filesystem::path> sources);
    // Says that the drive holding `item` gave no answer in time, or that too many questions to drives
    // are stuck.
    void showDriveSilent(const std::filesystem::path& item);
    // Shows the items in the file manager; an alert says so when nothing could.
    void revealInFileManager(const std::vector<std::filesystem::path>& items);

    void loadPreferences();
    void loadCopiedSourceFingerprints();
    void persistChecksumModePreference();
    void persistMissingSourceFilePolicyPreference();
    void persistNotificationsPreference();
    void persistBoolean(std::string_view name, bool value);

    void observeVolumeChanges();
    void refreshWaitingDrives();
    void refreshSourcePreview();
    // Fills the job's preview fields in the background; a job removed meanwhile is left alone.
    void populateJobSourcePreview(const platform::Uuid& jobID, const std::filesystem::path& sourceURL);
    void submitSourcePreviewWork(Task task);
    void startInspection(std::filesystem::path sourceURL, std::vector<InspectDestination> destinations,
                         std::string preferredFolderName);
    void applyNotificationOutcome(std::uint64_t request, const NotificationPermissionOutcome& outcome);
    void setNotificationsEnabledValue(bool value);

    void setDestination(const std::filesystem::path& url, bool backup);
    // Shows that the item's drive is being asked for the role; the token tells this drop from later ones.
    std::uint64_t beginDropCheck(DropRole role, const std::filesystem::path& item);
    // Ends the role's wait when the answer is the latest drop's; false for a superseded answer.
    bool endDropCheck(DropRole role, std::uint64_t token);
    void takeSource(const std::filesystem::path& url);
    void showSelectedSource(std::optional<std::filesystem::path> value);
    // Opens a chooser for a folder of one role, at the role's last choice or a place of the user's; the
    // folder chosen is remembered for the role and handed to `use`.
    void chooseFolder(FolderPickerRequest request, std::optional<std::filesystem::path> AppModel::*lastChosen,
                      void (AppModel::*use)(const std::filesystem::path&));
    void rememberRecentDestination(const std::filesystem::path& url);

    // The sanitised name a job added now would take, before it is checked; empty when none.
    std::string pendingFolderNameCandidate() const;
    SetupGateInput captureSetupGateInput() const;
    // Judges the setup again off the main thread when what the gates read has changed.
    void refreshSetupVerdict();
    PreflightInput capturePreflightInput(const std::string& folderName) const;
    PreflightSummary finishPreflightOnMainThread(PreflightComputation computation) const;
    // How long a worker may take to read a drive for the window before the window says it does not answer.
    static constexpr std::chrono::milliseconds driveLookLimit{1000};
    // How long a press or a drop waits for its drives before it says that they do not answer. Only the
    // control waits meanwhile, so a busy machine and a large card's folders are given time.
    static constexpr std::chrono::milliseconds pressDriveLimit{5000};
    // How long a question no one waits for may stay in a drive before it is given up.
    static constexpr std::chrono::milliseconds unattendedDriveLimit{30000};
    // Runs `read`, which calls into drives, on a worker and returns at once; `then` gets how it ended
    // on this thread, once, while the model lives.
    template <typename Answer>
    void onDriveAnswer(std::function<Answer()> read, std::chrono::milliseconds limit,
                       std::function<void(AppModel&, DriveOutcome<Answer>)> then);
    struct JobToAdd;
    struct JobToAddFindings;
    void finishAddingJob(const JobToAdd& request, JobToAddFindings findings);
    // Asks `read` for the job's control, which shows that it waits for `item`'s drive until `then` has
    // the outcome; nothing is asked while it already waits.
    template <typename Answer>
    void askForJobControl(const BatchJob& job, JobDriveAction action, const std::filesystem::path& item,
                          std::function<Answer()> read,
                          std::function<void(AppModel&, DriveOutcome<Answer>)> then);
    // The fingerprint of a copied source, read by a worker; remembered when it comes.
    void rememberSourceFingerprint(std::string fingerprint);

    // Batch runs.
    BatchJob* findJob(const platform::Uuid& jobID) const;
    void removeJobsAt(const std::vector<std::size_t>& positions);
    void resetJobToQueued(BatchJob& job);
    void prepareJobForRun(BatchJob& job);
    void startJob(BatchJob& job, bool startPaused, bool sequential);
    void scheduleParallelJobsIfNeeded(const std::optional<std::vector<BatchJob*>>& preferredJobs,
                                      std::optional<bool> startPaused);
    void beginBatchRun(BatchRunMode mode);
    void processNextQueuedJob();
    void finishBatchRun(const std::string& message);
    void finishParallelBatchIfNeeded();
    void finishSequentialBatchIfNeeded();
    std::string batchOutcomeMessage(const std::string& prefix) const;
    void launchJob(BatchJob& job, std::shared_ptr<CopyRunController> controller, bool continueSequentially);
    // The job of a current run while it copies or verifies; null otherwise.
    BatchJob* activeJobOfRun(std::uint64_t token) const;
    void applyRunProgress(const JobRunProgress& report);
    void applyRunFinished(JobRunFinished finished);
    void applyRunWaiting(const JobRunWaiting& report);
    // Counts the run's grace time from now, unless it was stopped before.
    void startStopGrace(std::uint64_t token);
    void applyDestinationProgress(const CopyProgress& report, int destinationIndex, const std::string& title,
                                  BatchJob& job);
    void applyProgress(const CopyProgress& report, BatchJob& job);
    void updateTransferMetrics(BatchJob& job, const CopyProgress& report);
    void updateTimingEstimates(BatchJob& job, double fraction);
    void refreshAggregateTimingSummary();
    void markJobCompleted(BatchJob& job, const CopyResult& primary, const std::optional<CopyResult>& backup);
    void markJobWaitingForDrive(BatchJob& job, const std::filesystem::path& volume);
    void markJobCancelled(BatchJob& job);
    void markJobFailed(BatchJob& job, const CopyError& error);
    void runAfterCopyActions(BatchJob& job, const CopyResult& primary,
                             const std::optional<CopyResult>& backup);
    std::vector<CopyRunController*> chosenControllers() const;
    // Stopped runs still inside a call once their own grace time is over end for the model as their
    // first failure, else as stopped.
    void leaveBehindStoppedRuns();
    // Stops every run and waits until `deadline`, then leaves behind what still runs.
    void stopAndJoinRuns(std::chrono::steady_clock::time_point deadline);

    // Services that face the operating system; each is a single call site for its service.
    void updateCopySleepAssertion();
    void postBatchFinishedNotification(const std::string& message);
    void ejectNextCompletedSourceIfNeeded();
    void ejectSourceAfterCopyIfAllowed(BatchJob& job);
    // Fills in the system services the environment left empty; lets go of them at teardown.
    void connectSystemServices();
    void releaseSystemServices();
    void applyEjectOutcome(const std::filesystem::path& volume, bool reportErrors,
                           const platform::EjectOutcome& outcome);

    Environment environment_;
    std::shared_ptr<PreferencesStore> preferences_;
    std::shared_ptr<NotificationPermissionService> notificationPermission_;

    std::optional<std::filesystem::path> destinationURL_;
    std::optional<std::filesystem::path> backupDestinationURL_;
    std::vector<std::filesystem::path> recentDestinationURLs_;
    std::vector<std::filesystem::path> availableSources_;
    std::optional<std::filesystem::path> selectedSourceURL_;
    std::optional<Thumbnail> sourcePreviewThumbnail_;
    std::optional<std::string> sourcePreviewCameraLabel_;
    std::optional<std::string> sourcePreviewClipName_;
    std::optional<SourcePreviewMediaKind> sourcePreviewMediaKind_;
    bool isLoadingSourcePreview_ = false;
    std::string folderNameInput_;
    FolderNamingMode namingMode_ = FolderNamingMode::manual;
    ChecksumMode checksumModeSelection_ = ChecksumMode::md5;
    MissingSourceFilePolicy missingSourceFilePolicySelection_ = MissingSourceFilePolicy::strictFail;
    bool notificationsEnabled_ = false;
    bool textReportsEnabled_ = true;
    bool pdfReportsEnabled_ = false;
    bool cameraMetadataInReportsEnabled_ = true;
    bool timecodeInReportsEnabled_ = true;
    bool pdfThumbnailsEnabled_ = true;
    bool revealDestinationAfterCopy_ = false;
    bool ejectSourceAfterCopy_ = false;
    std::chrono::system_clock::time_point cameraRollDate_;
    std::string cameraCardLabel_;
    std::optional<std::filesystem::path> cameraPreviewSourceURL_;
    // The folders last chosen through the chooser, by role.
    std::optional<std::filesystem::path> lastChosenSourceFolder_;
    std::optional<std::filesystem::path> lastChosenDestinationFolder_;
    std::optional<std::filesystem::path> lastChosenBackupFolder_;
    std::vector<BatchJob*> jobs_;
    std::set<std::filesystem::path> ejectingSourceVolumes_;
    TextLines alertMessage_;
    bool isShowingAlert_ = false;
    std::deque<TextLines> pendingAlerts_;
    std::optional<PreflightSummary> preflightSummary_;
    bool isShowingCopyInspector_ = false;
    bool isInspectingCopy_ = false;
    bool isBatchRunning_ = false;
    bool isBatchPaused_ = false;
    std::optional<double> allTasksEstimatedTimeRemaining_;
    bool hasUnknownTaskTimeRemaining_ = false;

    // Run state of the batch.
    std::shared_ptr<CopyRunController> batchController_;
    std::unordered_map<platform::Uuid, std::shared_ptr<CopyRunController>> activeJobControllers_;
    std::optional<BatchRunMode> currentRunMode_;
    bool batchStopRequested_ = false;
    // The jobs started in the current batch: its final message counts only these.
    std::unordered_set<platform::Uuid> batchRunJobIDs_;
    struct RunningJob {
        platform::Uuid jobID;
        bool continueSequentially = false;
        std::shared_ptr<CopyRunController> controller;
        std::unique_ptr<JobRun> run;
    };
    // By run token; a report whose token is not here belongs to no current run.
    std::map<std::uint64_t, RunningJob> runs_;
    std::uint64_t lastRunToken_ = 0;
    // When each stopped run's grace time ends.
    StopGraceClock stopGraces_;
    std::optional<CopyInspectResult> copyInspectResult_;

    std::set<std::string> copiedSourceFingerprints_;
    std::uint64_t notificationRequest_ = 0;
    MountedSourceMonitor* mountMonitor_ = nullptr;
    std::uint64_t mountedSourcesToken_ = 0;
    // Counters that tell the latest source preview and the latest inspection from older ones.
    std::uint64_t sourcePreviewRequestToken_ = 0;
    std::uint64_t inspectRequestToken_ = 0;
    std::unique_ptr<InspectionThreads> inspectionThreads_;
    // What the window needs to know of drives, asked of a worker.
    mutable DriveQuery driveQuery_;
    // A job whose drives have not answered yet is still being added.
    std::optional<std::filesystem::path> checkingDrive_;
    struct JobDriveQuestion {
        platform::Uuid job;
        JobDriveAction action;
        std::filesystem::path item;
    };
    std::vector<JobDriveQuestion> checkingJobDrives_;
    std::array<std::optional<std::filesystem::path>, dropRoleCount> checkingDrops_;
    std::array<std::uint64_t, dropRoleCount> dropTokens_{};
    std::unordered_set<platform::Uuid> checkingWaitingJobs_;
    // Tells the latest look at the waiting jobs' drives from older ones.
    std::uint64_t waitingDrivesToken_ = 0;
    SetupVerdict setupVerdict_;
    // The setup last sent to be judged, and the one setupVerdict_ belongs to.
    std::optional<SetupGateInput> submittedSetup_;
    std::optional<SetupGateInput> judgedSetup_;
    std::uint64_t setupVerdictToken_ = 0;
    // Declared last: destroyed first, so no background task outlives the state it reports to.
    std::unique_ptr<SerialQueue> setupGateQueue_;
    std::unique_ptr<SerialQueue> sourcePreviewQueue_;
};

template <typename Answer>
void AppModel::onDriveAnswer(std::function<Answer()> read, std::chrono::milliseconds limit,
                             std::function<void(AppModel&, DriveOutcome<Answer>)> then) {
    QPointer<AppModel> guard(this);
    driveQuery_.ask<Answer>(std::move(read), limit, [guard, then](DriveOutcome<Answer> outcome) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, then, outcome = std::move(outcome)]() mutable {
                if (guard) {
                    then(*guard, std::move(outcome));
                }
            },
            Qt::QueuedConnection);
    });
}

} // namespace brimvale
