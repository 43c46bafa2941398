/*
 * Holds the state of one copy job and tells listeners when it changes. readDrives collects what
 * the job must know of its drives without needing a job, so it can run on a worker; the
 * constructor then takes the results on the main thread. After that each setter goes through
 * publish, which stores the value and emits the one changed signal, so listeners read the fields
 * again to learn what is new.
 */
#include "model/BatchJob.h"

#include <QCoreApplication>
#include <QThread>
#include <unordered_set>
#include <utility>

namespace brimvale {

namespace {

void assertMainThread() {
    // Passes when no application object exists, so jobs can be made without one. Q_ASSERT normally
    // vanishes in release builds, so it documents the rule there but does not enforce it.
    Q_ASSERT(QCoreApplication::instance() == nullptr ||
             QThread::currentThread() == QCoreApplication::instance()->thread());
}

} // namespace

BatchJob::Environment BatchJob::systemEnvironment() {
    // The entries are matched by position and must keep the order of Environment's members: clock,
    // traits reader, identity capture.
    return {
        [] { return std::chrono::system_clock::now(); },
        readVolumeTraits,
        [](const std::filesystem::path& at) { return CopyVolumeIdentity::capture(at); },
    };
}

// The fields not set here keep their defaults. The constructor makes such a row for the primary
// copy only.
DestinationCopyProgress BatchJob::waitingProgressRow(std::string title) {
    DestinationCopyProgress row;
    row.title = std::move(title);
    row.detailText = "Waiting...";
    return row;
}

// Calls into the drives and may take as long as they do, which is why addJobToBatch runs it in its
// drive request. It reads only its arguments.
BatchJob::Drives BatchJob::readDrives(const std::filesystem::path& sourceURL,
                                      const std::filesystem::path& destinationRootURL,
                                      const std::optional<std::filesystem::path>& backupDestinationRootURL,
                                      const Environment& environment) {
    // An environment may leave the reader empty, and the real one then steps in. The reference
    // keeps the chosen temporary alive until the function returns.
    const VolumeTraitsReader& readTraits =
        environment.readVolumeTraits ? environment.readVolumeTraits : VolumeTraitsReader(readVolumeTraits);
    Drives drives;
    drives.source = readTraits(sourceURL);
    drives.destination = readTraits(destinationRootURL);
    if (backupDestinationRootURL) {
        drives.backupDestination = readTraits(*backupDestinationRootURL);
    }
    // Same fallback as for the traits: calling an empty std::function would throw.
    const auto capture = environment.captureVolumeIdentity ? environment.captureVolumeIdentity
                                                           : [](const std::filesystem::path& at) {
                                                                 return CopyVolumeIdentity::capture(at);
                                                             };
    std::vector<std::filesystem::path> roots{sourceURL, destinationRootURL};
    if (backupDestinationRootURL) {
        roots.push_back(*backupDestinationRootURL);
    }
    // Several roots may lie on one volume, which needs to be waited for only once: a source on A
    // with both destinations on B gives A and B, in that order.
    std::unordered_set<CopyVolumeIdentity> seen;
    for (const auto& root : roots) {
        // A root without an identity adds nothing, so the list can end up empty; the waiting code
        // treats that as not ready. The insert copies the identity, which leaves it intact for the
        // move below.
        if (auto identity = capture(root); identity && seen.insert(*identity).second) {
            drives.requiredVolumes.push_back(std::move(*identity));
        }
    }
    return drives;
}

// Reads the drives itself and so holds up the calling thread; finishAddingJob uses the other
// constructor to avoid that. The paths are copied, not moved, because readDrives uses them in the
// same argument list and the order in which arguments are evaluated is not fixed.
BatchJob::BatchJob(std::filesystem::path sourceURL, std::filesystem::path destinationRootURL,
                   std::optional<std::filesystem::path> backupDestinationRootURL, std::string folderName,
                   ChecksumMode checksumMode, bool textReportEnabled, bool pdfReportEnabled,
                   const Environment& environment, QObject* parent)
    : BatchJob(sourceURL, destinationRootURL, backupDestinationRootURL, std::move(folderName), checksumMode,
               textReportEnabled, pdfReportEnabled,
               readDrives(sourceURL, destinationRootURL, backupDestinationRootURL, environment),
               environment.clock, parent) {}

// Takes drive facts read earlier and touches no drive. An empty clock falls back to the system
// time.
BatchJob::BatchJob(std::filesystem::path sourceURL, std::filesystem::path destinationRootURL,
                   std::optional<std::filesystem::path> backupDestinationRootURL, std::string folderName,
                   ChecksumMode checksumMode, bool textReportEnabled, bool pdfReportEnabled,
                   const Drives& drives, const Clock& clock, QObject* parent)
    : QObject(parent), id_(platform::Uuid::random()), sourceURL_(std::move(sourceURL)),
      destinationRootURL_(std::move(destinationRootURL)),
      backupDestinationRootURL_(std::move(backupDestinationRootURL)), folderName_(std::move(folderName)),
      createdAt_(clock ? clock() : std::chrono::system_clock::now()), checksumMode_(checksumMode),
      textReportEnabled_(textReportEnabled), pdfReportEnabled_(pdfReportEnabled),
      primaryCopyProgress_(waitingProgressRow("Primary")) {
    assertMainThread();
    sourceVolumeURL_ = drives.source.volumeRoot;
    // Decided once from the traits at creation; nothing in this class updates it when drives
    // change later.
    sourceIsEjectable_ = isEjectableSource(drives.source);
    destinationVolumeURL_ = drives.destination.volumeRoot;
    // Without a backup its volume root stays empty.
    if (drives.backupDestination) {
        backupDestinationVolumeURL_ = drives.backupDestination->volumeRoot;
    }
    // The identities as they were before the copy. A job waiting for a drive is measured against
    // these, so they are not captured anew.
    requiredVolumes_ = drives.requiredVolumes;
}

BatchJob::~BatchJob() = default;

// T is deduced from both parameters, so field and value need exactly the same type: an optional
// field takes an optional, not a bare value. That is why the setters of such fields take the
// optional themselves.
template <class T> void BatchJob::publish(T& field, T value) {
    assertMainThread();
    field = std::move(value);
    // Emitted after the value is stored, so directly connected slots see the new one. It is
    // emitted for an equal value too; listeners that do costly work must compare for themselves,
    // as refreshSetupVerdict does.
    emit changed();
}

// Besides refreshing displays, this can change the setup gates: a job that becomes done gives up
// its folder name.
void BatchJob::setStatus(BatchJobStatus value) {
    publish(status_, value);
}

void BatchJob::setVerificationCompleted(bool value) {
    publish(verificationCompleted_, value);
}

// As with the other optional fields, passing nullopt clears the value and still emits changed.
void BatchJob::setIssue(std::optional<CopyIssue> value) {
    publish(issue_, std::move(value));
}

void BatchJob::setDeliverySummary(std::optional<DeliverySummary> value) {
    publish(deliverySummary_, std::move(value));
}

// A non-empty list on a finished job is what lets runAnotherPass queue it again.
void BatchJob::setSourceChanges(std::vector<SourceFileChange> value) {
    publish(sourceChanges_, std::move(value));
}

// Set from a look at the drives and only a mark: resuming checks the drives again.
void BatchJob::setReconnectReady(bool value) {
    publish(reconnectReady_, value);
}

void BatchJob::setSourceMediaEjected(bool value) {
    publish(sourceMediaEjected_, value);
}

void BatchJob::setChecksumMode(ChecksumMode value) {
    publish(checksumMode_, value);
}

void BatchJob::setTextReportEnabled(bool value) {
    publish(textReportEnabled_, value);
}

void BatchJob::setPdfReportEnabled(bool value) {
    publish(pdfReportEnabled_, value);
}

void BatchJob::setProgress(double value) {
    publish(progress_, value);
}

void BatchJob::setDetailText(std::string value) {
    publish(detailText_, std::move(value));
}

void BatchJob::setResultFolderURL(std::optional<std::filesystem::path> value) {
    publish(resultFolderURL_, std::move(value));
}

void BatchJob::setBackupResultFolderURL(std::optional<std::filesystem::path> value) {
    publish(backupResultFolderURL_, std::move(value));
}

void BatchJob::setManifestURL(std::optional<std::filesystem::path> value) {
    publish(manifestURL_, std::move(value));
}

void BatchJob::setBackupManifestURL(std::optional<std::filesystem::path> value) {
    publish(backupManifestURL_, std::move(value));
}

void BatchJob::setReportURL(std::optional<std::filesystem::path> value) {
    publish(reportURL_, std::move(value));
}

void BatchJob::setBackupReportURL(std::optional<std::filesystem::path> value) {
    publish(backupReportURL_, std::move(value));
}

void BatchJob::setPdfReportURL(std::optional<std::filesystem::path> value) {
    publish(pdfReportURL_, std::move(value));
}

void BatchJob::setBackupPDFReportURL(std::optional<std::filesystem::path> value) {
    publish(backupPDFReportURL_, std::move(value));
}

void BatchJob::setSourceThumbnail(std::optional<Thumbnail> value) {
    publish(sourceThumbnail_, std::move(value));
}

void BatchJob::setSourceCameraLabel(std::optional<std::string> value) {
    publish(sourceCameraLabel_, std::move(value));
}

void BatchJob::setSourceClipName(std::optional<std::string> value) {
    publish(sourceClipName_, std::move(value));
}

void BatchJob::setPreflightSummary(std::optional<PreflightSummary> value) {
    publish(preflightSummary_, std::move(value));
}

void BatchJob::setErrorText(std::optional<std::string> value) {
    publish(errorText_, std::move(value));
}

void BatchJob::setElapsedActiveTime(double value) {
    publish(elapsedActiveTime_, value);
}

void BatchJob::setEstimatedTotalTime(std::optional<double> value) {
    publish(estimatedTotalTime_, std::move(value));
}

void BatchJob::setEstimatedTimeRemaining(std::optional<double> value) {
    publish(estimatedTimeRemaining_, std::move(value));
}

void BatchJob::setTransferSpeedBytesPerSecond(std::optional<double> value) {
    publish(transferSpeedBytesPerSecond_, std::move(value));
}

void BatchJob::setBytesCopied(std::int64_t value) {
    publish(bytesCopied_, value);
}

// Empty means no total is set, so a share of bytesCopied_ can be worked out only after testing it.
void BatchJob::setTotalBytesToCopy(std::optional<std::int64_t> value) {
    publish(totalBytesToCopy_, std::move(value));
}

void BatchJob::setPrimaryCopyProgress(DestinationCopyProgress value) {
    publish(primaryCopyProgress_, std::move(value));
}

// Optional, unlike the primary row, which exists from construction on.
void BatchJob::setBackupCopyProgress(std::optional<DestinationCopyProgress> value) {
    publish(backupCopyProgress_, std::move(value));
}

} // namespace brimvale
