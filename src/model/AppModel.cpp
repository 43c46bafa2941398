/*
 * Keeps the state behind the copy setup: selected source, naming, report switches, recent
 * destinations, mounted sources and alerts. Setters pass values to publish, and those for lasting
 * choices then write them to the preferences store. Work that may wait on a drive goes through
 * onDriveAnswer, whose first function does the looking with its own copies and whose last one
 * receives the model and the outcome. Counters taken when a request starts let late answers be
 * recognised and dropped. Construction fills gaps in the environment before loading anything, and
 * destruction ends the workers against one shared deadline.
 */
#include "model/AppModel.h"

#include "model/FolderNaming.h"
#include "model/StopGrace.h"
#include "platform/PathText.h"
#include "platform/StopGrace.h"

#include <QCollator>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace brimvale {

namespace {

// These names identify values already saved in users' preferences; after renaming one, the stored
// value is no longer found and the default returns.
constexpr std::string_view checksumModeKey = "checksumMode";
constexpr std::string_view notificationsKey = "notificationsEnabled";
constexpr std::string_view missingSourceFilePolicyKey = "missingSourceFilePolicy";
constexpr std::string_view textReportsKey = "textReportsEnabled";
constexpr std::string_view pdfReportsKey = "pdfReportsEnabled";
constexpr std::string_view cameraMetadataKey = "cameraMetadataInReportsEnabled";
constexpr std::string_view timecodeKey = "timecodeInReportsEnabled";
constexpr std::string_view pdfThumbnailsKey = "pdfThumbnailsEnabled";
constexpr std::string_view revealKey = "revealDestinationAfterCopy";
constexpr std::string_view ejectKey = "ejectSourceAfterCopy";
constexpr std::string_view recentDestinationsKey = "recentDestinationPaths";
constexpr std::string_view fingerprintsKey = "copiedSourceFingerprints";

QString displayName(const std::filesystem::path& url) {
    return QString::fromStdString(lastPathComponent(url));
}

} // namespace

AppModel::AppModel(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    assertMainThread();
    // An empty std::function throws when called, and the roll date below calls the clock at once,
    // so the system clock fills the gap first.
    if (!environment_.clock) {
        environment_.clock = [] {
            return std::chrono::system_clock::now();
        };
    }
    preferences_ = environment_.preferences ? environment_.preferences : std::make_shared<PreferencesStore>();
    if (environment_.notificationPermission) {
        notificationPermission_ = environment_.notificationPermission;
    } else {
        notificationPermission_ = std::make_shared<DBusNotificationPermission>();
    }
    connectSystemServices();
    cameraRollDate_ = environment_.clock();
    // A queue is created only when the environment brings no executor. With one supplied, the
    // queue pointer stays null, and the destructor has nothing of its own to end.
    if (!environment_.previewExecutor) {
        sourcePreviewQueue_ = std::make_unique<SerialQueue>("com.mirel.brimvale.source-preview");
        environment_.previewExecutor = sourcePreviewQueue_->executor();
    }
    if (!environment_.setupGateExecutor) {
        setupGateQueue_ = std::make_unique<SerialQueue>("com.mirel.brimvale.setup-gates");
        environment_.setupGateExecutor = setupGateQueue_->executor();
    }
    loadPreferences();
    loadCopiedSourceFingerprints();
    // Must come before refreshMountedSources, which takes its reader from the monitor created
    // here.
    observeVolumeChanges();
    refreshMountedSources();
    // Connected only after loading, so that a changed() emitted by the steps above does not run
    // the verdict on half-loaded settings. The direct call that follows makes up for those missed
    // signals.
    connect(this, &AppModel::changed, this, &AppModel::refreshSetupVerdict);
    refreshSetupVerdict();
}

AppModel::~AppModel() {
    // One grace time for every run and background worker: what is still inside a call on a drive that
    // hangs then goes on alone, and its late result finds no model to report to.
    const auto deadline = platform::stopGraceDeadline();
    stopAndJoinRuns(deadline);
    releaseSystemServices();
    for (SerialQueue* queue : {setupGateQueue_.get(), sourcePreviewQueue_.get()}) {
        if (queue != nullptr) {
            queue->endBy(deadline);
        }
    }
    if (inspectionThreads_) {
        inspectionThreads_->endBy(deadline);
    }
}

void AppModel::assertMainThread() const {
    // Q_ASSERT is compiled out of release builds, so this catches a wrong thread during
    // development but does not stop one in a release.
    Q_ASSERT(QCoreApplication::instance() != nullptr &&
             QThread::currentThread() == QCoreApplication::instance()->thread());
}

void AppModel::showAlert(TextLines message) {
    // A message raised while another one shows waits for its turn instead of replacing it.
    if (isShowingAlert_) {
        assertMainThread();
        pendingAlerts_.push_back(std::move(message));
        emit changed();
        return;
    }
    // The text goes out before the flag, so whoever reacts to the flag already finds the new
    // message rather than the previous one.
    publish(alertMessage_, std::move(message));
    publish(isShowingAlert_, true);
}

void AppModel::showDriveSilent(const std::filesystem::path& item) {
    showAlert("The drive of \"" + displayedLastPathComponent(item) +
              "\" does not answer. Wait until it responds or reconnect it, then try again.");
}

// --- Published properties -------------------------------------------------------------------------

void AppModel::setSelectedSourceURL(std::optional<std::filesystem::path> value) {
    // A source chosen while a dropped one is still being checked ends that check. The token is
    // raised first, which leaves the number held by the earlier check out of date.
    if (checkingDrops_[dropRoleIndex(DropRole::source)]) {
        endDropCheck(DropRole::source, ++dropTokens_[dropRoleIndex(DropRole::source)]);
    }
    showSelectedSource(std::move(value));
}

void AppModel::showSelectedSource(std::optional<std::filesystem::path> value) {
    // Publishing comes first because the preview and the preflight summary are to be worked out
    // for the new source. Calling this directly leaves a running drop check alone, unlike
    // setSelectedSourceURL.
    publish(selectedSourceURL_, std::move(value));
    refreshSourcePreview();
    refreshPreflightSummary();
}

void AppModel::setFolderNameInput(std::string value) {
    publish(folderNameInput_, std::move(value));
}

void AppModel::setNamingMode(FolderNamingMode value) {
    publish(namingMode_, value);
}

void AppModel::setCameraRollDate(std::chrono::system_clock::time_point value) {
    publish(cameraRollDate_, value);
}

void AppModel::setCameraCardLabel(std::string value) {
    publish(cameraCardLabel_, std::move(value));
}

void AppModel::setCameraPreviewSourceURL(std::optional<std::filesystem::path> value) {
    publish(cameraPreviewSourceURL_, std::move(value));
    // Sent on every call, even when the same source is set again.
    emit cameraPreviewSourceURLChanged();
}

void AppModel::setChecksumModeSelection(ChecksumMode value) {
    publish(checksumModeSelection_, value);
    // The persist step reads the member, not the argument, so it has to follow publish. The
    // missing-file policy below depends on the same order.
    persistChecksumModePreference();
}

void AppModel::setMissingSourceFilePolicySelection(MissingSourceFilePolicy value) {
    publish(missingSourceFilePolicySelection_, value);
    persistMissingSourceFilePolicyPreference();
}

void AppModel::setTextReportsEnabled(bool value) {
    publish(textReportsEnabled_, value);
    persistBoolean(textReportsKey, textReportsEnabled_);
}

void AppModel::setPdfReportsEnabled(bool value) {
    publish(pdfReportsEnabled_, value);
    persistBoolean(pdfReportsKey, pdfReportsEnabled_);
}

void AppModel::setCameraMetadataInReportsEnabled(bool value) {
    publish(cameraMetadataInReportsEnabled_, value);
    persistBoolean(cameraMetadataKey, cameraMetadataInReportsEnabled_);
}

void AppModel::setTimecodeInReportsEnabled(bool value) {
    publish(timecodeInReportsEnabled_, value);
    persistBoolean(timecodeKey, timecodeInReportsEnabled_);
}

void AppModel::setPdfThumbnailsEnabled(bool value) {
    publish(pdfThumbnailsEnabled_, value);
    persistBoolean(pdfThumbnailsKey, pdfThumbnailsEnabled_);
}

void AppModel::setRevealDestinationAfterCopy(bool value) {
    publish(revealDestinationAfterCopy_, value);
    persistBoolean(revealKey, revealDestinationAfterCopy_);
}

void AppModel::setEjectSourceAfterCopy(bool value) {
    publish(ejectSourceAfterCopy_, value);
    persistBoolean(ejectKey, ejectSourceAfterCopy_);
}

void AppModel::setEjectingSourceVolumes(std::set<std::filesystem::path> value) {
    publish(ejectingSourceVolumes_, std::move(value));
}

void AppModel::setShowingAlert(bool value) {
    // With A showing and B and C waiting, the first dismissal shows B, the second shows C, and the
    // third finds the queue empty and clears the flag.
    if (!value && isShowingAlert_ && !pendingAlerts_.empty()) {
        // Dismissing one alert brings up the next one.
        TextLines next = std::move(pendingAlerts_.front());
        // Removed before publishing, so code that reacts to the change finds a queue that no
        // longer holds this message.
        pendingAlerts_.pop_front();
        publish(alertMessage_, std::move(next));
        publish(isShowingAlert_, true);
        return;
    }
    publish(isShowingAlert_, value);
}

void AppModel::setShowingCopyInspector(bool value) {
    publish(isShowingCopyInspector_, value);
}

// --- Preferences ----------------------------------------------------------------------------------

void AppModel::loadPreferences() {
    if (const auto text = preferences_->text(checksumModeKey)) {
        // Stored text that names no known mode is passed over, and the member keeps its default.
        if (const auto mode = fromRawValue<ChecksumMode>(*text)) {
            setChecksumModeSelection(*mode);
        }
    }
    // Published directly instead of through setNotificationsEnabled, which would ask the desktop
    // for permission at every start with the switch on.
    publish(notificationsEnabled_, preferences_->boolean(notificationsKey).value_or(false));
    if (const auto text = preferences_->text(missingSourceFilePolicyKey)) {
        if (const auto policy = fromRawValue<MissingSourceFilePolicy>(*text)) {
            setMissingSourceFilePolicySelection(*policy);
        }
    }
    // Pairs each key with the setter that applies it. Going through the setters means a loaded
    // value is also written back unchanged.
    const std::pair<std::string_view, void (AppModel::*)(bool)> switches[] = {
        {textReportsKey, &AppModel::setTextReportsEnabled},
        {pdfReportsKey, &AppModel::setPdfReportsEnabled},
        {cameraMetadataKey, &AppModel::setCameraMetadataInReportsEnabled},
        {timecodeKey, &AppModel::setTimecodeInReportsEnabled},
        {pdfThumbnailsKey, &AppModel::setPdfThumbnailsEnabled},
        {revealKey, &AppModel::setRevealDestinationAfterCopy},
        {ejectKey, &AppModel::setEjectSourceAfterCopy},
    };
    for (const auto& [key, setter] : switches) {
        // A switch that was never stored differs from one stored as false: without a value the
        // member's default stands, which may be true or false.
        if (const auto stored = preferences_->boolean(key)) {
            (this->*setter)(*stored);
        }
    }
    // Only the folders still there, asked without holding up the start; a drive that answers late shows
    // its folders once it answers, unless a folder was chosen meanwhile.
    using Folders = std::vector<std::filesystem::path>;
    // The stored list is read here and moved into the function, so the folder checks need nothing
    // from the model while they wait on a drive.
    onDriveAnswer<Folders>(
        [stored = preferences_->textList(recentDestinationsKey).value_or(std::vector<std::string>{})] {
            Folders folders;
            for (const std::string& text : stored) {
                std::error_code error;
                // The overload with an error code makes a folder that cannot be examined count as
                // absent instead of throwing out of the worker's function.
                if (!text.empty() && std::filesystem::is_directory(text, error)) {
                    folders.emplace_back(text);
                }
            }
            return folders;
        },
        unattendedDriveLimit,
        [](AppModel& model, DriveOutcome<Folders> outcome) {
            if (outcome.answered() && model.recentDestinationURLs_.empty()) {
                model.publish(model.recentDestinationURLs_, std::move(*outcome.answer));
            }
        });
}

void AppModel::loadCopiedSourceFingerprints() {
    const auto stored = preferences_->textList(fingerprintsKey).value_or(std::vector<std::string>{});
    // Going through a set drops duplicates and gives the lookup order that later checks and
    // rewrites rely on.
    copiedSourceFingerprints_ = std::set<std::string>(stored.begin(), stored.end());
}

void AppModel::persistChecksumModePreference() {
    preferences_->setText(checksumModeKey, rawValue(checksumModeSelection_));
}

void AppModel::persistMissingSourceFilePolicyPreference() {
    preferences_->setText(missingSourceFilePolicyKey, rawValue(missingSourceFilePolicySelection_));
}

void AppModel::persistNotificationsPreference() {
    preferences_->setBoolean(notificationsKey, notificationsEnabled_);
}

void AppModel::persistBoolean(std::string_view name, bool value) {
    preferences_->setBoolean(name, value);
}

void AppModel::rememberRecentDestination(const std::filesystem::path& url) {
    // Brings different spellings of a folder to one text, so "/media/a/./b/" and "/media/a/b"
    // count as the same. The size test keeps the root "/" from becoming empty.
    const auto standardized = [](const std::filesystem::path& path) {
        std::string text = path.lexically_normal().native();
        while (text.size() > 1 && text.back() == '/') {
            text.pop_back();
        }
        return text;
    };
    const std::string newPath = standardized(url);
    // The newest folder leads and the others follow in their earlier order, without a second copy
    // of it. Choosing a listed folder again therefore only moves it to the front.
    std::vector<std::string> paths{newPath};
    for (const auto& recent : recentDestinationURLs_) {
        if (std::string path = standardized(recent); path != newPath) {
            paths.push_back(std::move(path));
        }
    }
    constexpr std::size_t recentDestinationLimit = 8;
    // With eight other folders listed, the new one makes nine, and the last, used longest ago,
    // falls off.
    if (paths.size() > recentDestinationLimit) {
        paths.resize(recentDestinationLimit);
    }
    publish(recentDestinationURLs_, std::vector<std::filesystem::path>(paths.begin(), paths.end()));
    preferences_->setTextList(recentDestinationsKey, paths);
}

void AppModel::shouldWarnAboutExistingCopiedSource(
    const std::filesystem::path& sourceURL, const std::filesystem::path& primaryDestinationURL,
    const std::optional<std::filesystem::path>& backupDestinationURL, const std::string& folderName,
    std::function<void(bool)> then) {
    assertMainThread();
    // Everything the check needs is captured by value, because it may still be running after this
    // call has returned and its arguments are gone. The folder name is sanitized up front, since
    // the check expects the name as it would stand on disk.
    onDriveAnswer<bool>(
        [fingerprints = copiedSourceFingerprints_, sourceURL, primaryDestinationURL, backupDestinationURL,
         folderName = sanitizeFolderName(folderName),
         readVolume = environment_.preflightSystem.volumeIdentifier] {
            // The namespace is spelled out because the plain name would find this member function
            // instead of the free one.
            return brimvale::shouldWarnAboutExistingCopiedSource(
                fingerprints, sourceURL, primaryDestinationURL, backupDestinationURL, folderName, readVolume);
        },
        driveLookLimit,
        [then = std::move(then)](AppModel&, DriveOutcome<bool> outcome) {
            // No answer within the limit counts as "no warning", so a silent drive does not
            // produce a claim about an earlier copy.
            then(outcome.answer.value_or(false));
        });
}

void AppModel::rememberCopiedSource(const std::filesystem::path& url) {
    assertMainThread();
    // Uses the same volume reader as shouldWarnAboutExistingCopiedSource; with different readers
    // the volume part of the two fingerprints could differ and the source would not be recognised.
    // Without an answer nothing is remembered.
    onDriveAnswer<std::string>(
        [url, readVolume = environment_.preflightSystem.volumeIdentifier] {
            return sourceFingerprint(url, readVolume);
        },
        unattendedDriveLimit,
        [](AppModel& model, const DriveOutcome<std::string>& outcome) {
            if (outcome.answer) {
                model.rememberSourceFingerprint(*outcome.answer);
            }
        });
}

void AppModel::rememberSourceFingerprint(std::string fingerprint) {
    // Inserting a known fingerprint leaves the set as it was, yet the complete list is still
    // written out, replacing the stored one.
    copiedSourceFingerprints_.insert(std::move(fingerprint));
    // A std::set already holds its texts in ascending byte order.
    preferences_->setTextList(fingerprintsKey, std::vector<std::string>(copiedSourceFingerprints_.begin(),
                                                                        copiedSourceFingerprints_.end()));
}

// --- Mounted sources ------------------------------------------------------------------------------

void AppModel::sortInNameOrder(std::vector<std::filesystem::path>& urls) {
    // Names are compared by the rules of the user's locale, ignoring case, and by last path
    // component only. The stable sort keeps the incoming order of equal names, such as two cards
    // both called "UNTITLED" under different mount points.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(urls.begin(), urls.end(), [&](const auto& a, const auto& b) {
        return collator.compare(displayName(a), displayName(b)) < 0;
    });
}

void AppModel::observeVolumeChanges() {
    mountMonitor_ = new MountedSourceMonitor(environment_.mounts, this);
    // Passing the model as context ends the connection when the model is destroyed, so the
    // captured pointer is not used afterwards.
    connect(mountMonitor_, &MountedSourceMonitor::mountsChanged, this, [this] {
        refreshMountedSources();
        refreshWaitingDrives();
    });
}

void AppModel::refreshMountedSources() {
    assertMainThread();
    // The mount points are looked at by a worker; only the latest table's answer is shown.
    const std::uint64_t token = ++mountedSourcesToken_;
    using Sources = std::vector<std::filesystem::path>;
    onDriveAnswer<Sources>([read = mountMonitor_->sourceReader()] { return read(); }, driveLookLimit,
                           [token](AppModel& model, DriveOutcome<Sources> outcome) {
                               // Two mount changes in quick succession start requests 1 and 2. If
                               // the answer to 1 comes last, it finds the counter at 2 and is
                               // dropped. A look without an answer leaves the present list
                               // showing.
                               if (outcome.answered() && token == model.mountedSourcesToken_) {
                                   model.showMountedSources(std::move(*outcome.answer));
                               }
                           });
}

void AppModel::showMountedSources(std::vector<std::filesystem::path> sources) {
    sortInNameOrder(sources);
    // A selected source that is not itself among the mounted ones, such as a folder inside a
    // volume, is added so that the list still contains the selection. The second sort puts it in
    // its place.
    if (selectedSourceURL_ &&
        std::find(sources.begin(), sources.end(), *selectedSourceURL_) == sources.end()) {
        sources.push_back(*selectedSourceURL_);
        sortInNameOrder(sources);
    }
    publish(availableSources_, std::move(sources));
}

// --- Notification permission ----------------------------------------------------------------------

void AppModel::setNotificationsEnabledValue(bool value) {
    // Sets and saves the switch without asking for permission; callers settle that question first.
    publish(notificationsEnabled_, value);
    persistNotificationsPreference();
}

void AppModel::setNotificationsEnabled(bool enabled) {
    assertMainThread();
    // Every call supersedes the requests still pending, so a late answer cannot undo a newer choice.
    const std::uint64_t request = ++notificationRequest_;
    // Switching off needs nobody's consent, so it takes effect at once. The counter has already
    // moved on, and an authorization still under way cannot switch it back on.
    if (!enabled) {
        setNotificationsEnabledValue(false);
        return;
    }
    // The answer may come after the model is gone; the guarded pointer then reads as null.
    QPointer<AppModel> guard(this);
    notificationPermission_->requestAuthorization([guard, request](NotificationPermissionOutcome outcome) {
        // Posted to the application object, so the guard is tested on the main thread, where the
        // model lives and cannot vanish between the test and the call. The queued connection also
        // keeps an immediate answer from running inside setNotificationsEnabled.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, request, outcome = std::move(outcome)] {
                if (guard) {
                    guard->applyNotificationOutcome(request, outcome);
                }
            },
            Qt::QueuedConnection);
    });
}

void AppModel::applyNotificationOutcome(std::uint64_t request, const NotificationPermissionOutcome& outcome) {
    // Switching on as request 1 and off as request 2 leaves the counter at 2, so a late
    // "authorized" for 1 ends here and the switch stays off.
    if (request != notificationRequest_) {
        return;
    }
    using Status = NotificationPermissionOutcome::Status;
    switch (outcome.status) {
    case Status::authorized:
        setNotificationsEnabledValue(true);
        return;
    case Status::noBus:
    case Status::noServer:
        // The switch is saved as off before the alert goes up, so the next start does not show
        // notifications as enabled when no service could deliver them.
        setNotificationsEnabledValue(false);
        showAlert("No notification service answers on this desktop, so Brimvale cannot notify you when a "
                  "batch copy finishes.");
        return;
    case Status::failed:
        setNotificationsEnabledValue(false);
        showAlert("Notification permission failed: " + outcome.errorDescription);
        return;
    }
}

} // namespace brimvale
