/*
 * Holds the record of one offload, from a source to a destination and optionally a backup, and
 * tells observers when its run state is written. Facts about the drives are gathered first, either
 * by readDrives or by the constructor that takes an Environment, and stand behind getters without
 * setters. Run state goes in through setters, which share one signal without arguments, so a
 * listener reads back through the getters whatever it shows. The public data members form a third
 * group: bookkeeping of times, speed samples and created folders that is assigned directly and
 * announces nothing.
 */
#pragma once

#include "engine/BatchJobStatus.h"
#include "engine/ChecksumMode.h"
#include "engine/CopyIssue.h"
#include "engine/CopyRecords.h"
#include "engine/CopyVolumeIdentity.h"
#include "engine/DestinationCopyProgress.h"
#include "engine/PreflightSummary.h"
#include "model/VolumeTraits.h"
#include "platform/Uuid.h"

#include <QByteArray>
#include <QObject>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brimvale {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// An encoded image (JPEG or PNG bytes); the views decode it.
using Thumbnail = QByteArray;

// The last speed sample of one destination.
struct DestinationSpeedSample {
    // A default-made sample holds the epoch of the system clock here, because a time_point without
    // a value is zero-initialised. The time passed since such a sample is decades, not zero.
    std::chrono::system_clock::time_point at;
    std::int64_t bytes = 0;
    double speed = 0;
};

// The record of one queued offload: its fixed inputs and its observable run state. Main thread only.
// Every write of a published field emits changed(), also when the value stays the same.
class BatchJob final : public QObject {
    Q_OBJECT
public:
    // Where the job reads the system; tests replace them.
    struct Environment {
        // An Environment filled by hand starts with an empty clock, and calling an empty
        // std::function throws std::bad_function_call. A test therefore sets each function that
        // its path through the job calls.
        Clock clock;
        VolumeTraitsReader readVolumeTraits;
        // The answer may be nullopt, so code that uses it must cope with a path whose volume has
        // no identity to give.
        std::function<std::optional<CopyVolumeIdentity>(const std::filesystem::path&)> captureVolumeIdentity;
    };
    // This is the default argument of readDrives and of the first constructor, so a call that
    // leaves the environment out works on the real system.
    static Environment systemEnvironment();

    // What a job knows of its drives when it is made. Reading it calls into the drives: never on the UI
    // thread.
    struct Drives {
        // Plain values without a tie to a job or thread: they can be read on a worker thread and
        // then handed to the main thread, where the job is made.
        VolumeTraits source;
        VolumeTraits destination;
        std::optional<VolumeTraits> backupDestination;
        // Once each.
        std::vector<CopyVolumeIdentity> requiredVolumes;
    };
    // Pass the same three paths that go to the constructor afterwards. Nothing in Drives names the
    // paths it was read from, so a mix-up would give the job traits of other drives without any
    // sign of it.
    static Drives readDrives(const std::filesystem::path& sourceURL,
                             const std::filesystem::path& destinationRootURL,
                             const std::optional<std::filesystem::path>& backupDestinationRootURL,
                             const Environment& environment = systemEnvironment());

    // Reads its drives on the calling thread.
    BatchJob(std::filesystem::path sourceURL, std::filesystem::path destinationRootURL,
             std::optional<std::filesystem::path> backupDestinationRootURL, std::string folderName,
             ChecksumMode checksumMode, bool textReportEnabled, bool pdfReportEnabled,
             const Environment& environment = systemEnvironment(), QObject* parent = nullptr);
    // Takes finished Drives and a clock but no reader functions, which makes it the one to use on
    // the main thread. The eighth argument decides between the two constructors: leaving it out
    // picks the one above, which reads the drives right there.
    BatchJob(std::filesystem::path sourceURL, std::filesystem::path destinationRootURL,
             std::optional<std::filesystem::path> backupDestinationRootURL, std::string folderName,
             ChecksumMode checksumMode, bool textReportEnabled, bool pdfReportEnabled, const Drives& drives,
             const Clock& clock, QObject* parent = nullptr);
    // The usual QObject ownership applies: a job given a parent is deleted with that parent, and
    // one made with nullptr belongs to whoever made it.
    ~BatchJob() override;

    // Fixed.
    const platform::Uuid& id() const { return id_; }
    const std::filesystem::path& sourceURL() const { return sourceURL_; }
    const std::filesystem::path& destinationRootURL() const { return destinationRootURL_; }
    const std::optional<std::filesystem::path>& backupDestinationRootURL() const {
        return backupDestinationRootURL_;
    }
    const std::string& folderName() const { return folderName_; }
    std::chrono::system_clock::time_point createdAt() const { return createdAt_; }
    // May hold no value, and dereferencing an empty optional is undefined, so test it first. The
    // same goes for the destination and backup volumes below.
    const std::optional<std::filesystem::path>& sourceVolumeURL() const { return sourceVolumeURL_; }
    bool sourceIsEjectable() const { return sourceIsEjectable_; }
    const std::optional<std::filesystem::path>& destinationVolumeURL() const { return destinationVolumeURL_; }
    const std::optional<std::filesystem::path>& backupDestinationVolumeURL() const {
        return backupDestinationVolumeURL_;
    }
    const std::vector<CopyVolumeIdentity>& requiredVolumes() const { return requiredVolumes_; }

    // Published.
    BatchJobStatus status() const { return status_; }
    // Signals are sent per write, not per group of writes. A directly connected listener that
    // wakes on a new status still sees the old issue or error text if those are set afterwards, so
    // write the details first and the status last when they belong together.
    void setStatus(BatchJobStatus value);
    bool verificationCompleted() const { return verificationCompleted_; }
    void setVerificationCompleted(bool value);
    const std::optional<CopyIssue>& issue() const { return issue_; }
    void setIssue(std::optional<CopyIssue> value);
    const std::optional<DeliverySummary>& deliverySummary() const { return deliverySummary_; }
    void setDeliverySummary(std::optional<DeliverySummary> value);
    // Returns a reference into the job, so neither it nor an iterator from it may be kept across
    // setSourceChanges. A loop whose body can lead to that setter needs its own copy.
    const std::vector<SourceFileChange>& sourceChanges() const { return sourceChanges_; }
    void setSourceChanges(std::vector<SourceFileChange> value);
    bool reconnectReady() const { return reconnectReady_; }
    void setReconnectReady(bool value);
    bool sourceMediaEjected() const { return sourceMediaEjected_; }
    void setSourceMediaEjected(bool value);
    // Unlike the paths and the folder name, the checksum mode and the two report switches can
    // still be changed after construction.
    ChecksumMode checksumMode() const { return checksumMode_; }
    void setChecksumMode(ChecksumMode value);
    bool textReportEnabled() const { return textReportEnabled_; }
    void setTextReportEnabled(bool value);
    bool pdfReportEnabled() const { return pdfReportEnabled_; }
    void setPdfReportEnabled(bool value);
    double progress() const { return progress_; }
    void setProgress(double value);
    const std::string& detailText() const { return detailText_; }
    void setDetailText(std::string value);
    const std::optional<std::filesystem::path>& resultFolderURL() const { return resultFolderURL_; }
    void setResultFolderURL(std::optional<std::filesystem::path> value);
    const std::optional<std::filesystem::path>& backupResultFolderURL() const {
        return backupResultFolderURL_;
    }
    void setBackupResultFolderURL(std::optional<std::filesystem::path> value);
    const std::optional<std::filesystem::path>& manifestURL() const { return manifestURL_; }
    void setManifestURL(std::optional<std::filesystem::path> value);
    const std::optional<std::filesystem::path>& backupManifestURL() const { return backupManifestURL_; }
    void setBackupManifestURL(std::optional<std::filesystem::path> value);
    const std::optional<std::filesystem::path>& reportURL() const { return reportURL_; }
    void setReportURL(std::optional<std::filesystem::path> value);
    const std::optional<std::filesystem::path>& backupReportURL() const { return backupReportURL_; }
    void setBackupReportURL(std::optional<std::filesystem::path> value);
    const std::optional<std::filesystem::path>& pdfReportURL() const { return pdfReportURL_; }
    void setPdfReportURL(std::optional<std::filesystem::path> value);
    const std::optional<std::filesystem::path>& backupPDFReportURL() const { return backupPDFReportURL_; }
    void setBackupPDFReportURL(std::optional<std::filesystem::path> value);
    // QByteArray shares its bytes between copies until one is modified, so copying the thumbnail
    // out of the job is cheap.
    const std::optional<Thumbnail>& sourceThumbnail() const { return sourceThumbnail_; }
    void setSourceThumbnail(std::optional<Thumbnail> value);
    const std::optional<std::string>& sourceCameraLabel() const { return sourceCameraLabel_; }
    void setSourceCameraLabel(std::optional<std::string> value);
    const std::optional<std::string>& sourceClipName() const { return sourceClipName_; }
    void setSourceClipName(std::optional<std::string> value);
    const std::optional<PreflightSummary>& preflightSummary() const { return preflightSummary_; }
    void setPreflightSummary(std::optional<PreflightSummary> value);
    const std::optional<std::string>& errorText() const { return errorText_; }
    void setErrorText(std::optional<std::string> value);
    double elapsedActiveTime() const { return elapsedActiveTime_; }
    void setElapsedActiveTime(double value);
    // No value means there is no estimate, which differs from an estimate of 0. Testing the
    // optional in an if checks presence alone: a stored 0.0 passes.
    const std::optional<double>& estimatedTotalTime() const { return estimatedTotalTime_; }
    void setEstimatedTotalTime(std::optional<double> value);
    const std::optional<double>& estimatedTimeRemaining() const { return estimatedTimeRemaining_; }
    void setEstimatedTimeRemaining(std::optional<double> value);
    const std::optional<double>& transferSpeedBytesPerSecond() const { return transferSpeedBytesPerSecond_; }
    void setTransferSpeedBytesPerSecond(std::optional<double> value);
    // Needs 64 bits: a signed 32-bit count would end at 2,147,483,647 bytes, about 2.1 GB, which a
    // single video clip can exceed.
    std::int64_t bytesCopied() const { return bytesCopied_; }
    void setBytesCopied(std::int64_t value);
    // Without a value the total is not known. Before dividing bytesCopied by it, check both that
    // it is present and that it is not 0.
    const std::optional<std::int64_t>& totalBytesToCopy() const { return totalBytesToCopy_; }
    void setTotalBytesToCopy(std::optional<std::int64_t> value);
    const DestinationCopyProgress& primaryCopyProgress() const { return primaryCopyProgress_; }
    void setPrimaryCopyProgress(DestinationCopyProgress value);
    // Optional because a job may have no backup, whereas the primary row above exists in any job.
    const std::optional<DestinationCopyProgress>& backupCopyProgress() const { return backupCopyProgress_; }
    void setBackupCopyProgress(std::optional<DestinationCopyProgress> value);

    // Plain: written without a signal.
    bool requiresFreshCopy = false;
    // Writing this or the members below refreshes no view by itself. A display that depends on
    // them shows the new value once something published is written.
    std::optional<std::chrono::system_clock::time_point> startedAt;
    std::optional<std::chrono::system_clock::time_point> lastProgressAt;
    std::optional<std::chrono::system_clock::time_point> pausedAt;
    double accumulatedPausedTime = 0;
    std::optional<std::chrono::system_clock::time_point> lastSpeedSampleAt;
    std::int64_t lastSpeedSampleBytes = 0;
    // Look entries up with find: operator[] on an index without a sample inserts one with zero
    // bytes and zero speed, which then looks like a real measurement.
    std::map<int, DestinationSpeedSample> destinationSpeedSamples;
    // Per destination index (0 primary, 1 backup): the job folder this job created there. Only this
    // folder is ever resumed, so a later job of the same name never writes into it.
    std::map<int, std::filesystem::path> ownDestinationFolders;

    // A progress row as it reads before the first report ("Waiting...").
    static DestinationCopyProgress waitingProgressRow(std::string title);

signals:
    // A published field was written.
    void changed();

private:
    // T is deduced from both arguments, so they must have exactly the same type. For example,
    // publish(progress_, 1) does not compile, since it yields double and int, while
    // publish(progress_, 1.0) does.
    template <class T> void publish(T& field, T value);

    // Members are initialised in the order declared here, whatever order a constructor lists them
    // in. An initialiser may therefore read only members that stand above its own.
    platform::Uuid id_;
    std::filesystem::path sourceURL_;
    std::filesystem::path destinationRootURL_;
    std::optional<std::filesystem::path> backupDestinationRootURL_;
    std::string folderName_;
    std::chrono::system_clock::time_point createdAt_;
    std::optional<std::filesystem::path> sourceVolumeURL_;
    bool sourceIsEjectable_ = false;
    std::optional<std::filesystem::path> destinationVolumeURL_;
    std::optional<std::filesystem::path> backupDestinationVolumeURL_;
    std::vector<CopyVolumeIdentity> requiredVolumes_;

    BatchJobStatus status_ = BatchJobStatus::queued;
    bool verificationCompleted_ = false;
    std::optional<CopyIssue> issue_;
    std::optional<DeliverySummary> deliverySummary_;
    std::vector<SourceFileChange> sourceChanges_;
    bool reconnectReady_ = false;
    bool sourceMediaEjected_ = false;
    // This and the two switches below have no default value, so each constructor has to set them.
    // Reading them unset would be undefined.
    ChecksumMode checksumMode_;
    bool textReportEnabled_;
    bool pdfReportEnabled_;
    double progress_ = 0;
    // Matches the initial status above, but it is a separate field: code that moves the status on
    // has to write a fitting text as well.
    std::string detailText_ = "Queued";
    std::optional<std::filesystem::path> resultFolderURL_;
    std::optional<std::filesystem::path> backupResultFolderURL_;
    std::optional<std::filesystem::path> manifestURL_;
    std::optional<std::filesystem::path> backupManifestURL_;
    std::optional<std::filesystem::path> reportURL_;
    std::optional<std::filesystem::path> backupReportURL_;
    std::optional<std::filesystem::path> pdfReportURL_;
    std::optional<std::filesystem::path> backupPDFReportURL_;
    std::optional<Thumbnail> sourceThumbnail_;
    std::optional<std::string> sourceCameraLabel_;
    std::optional<std::string> sourceClipName_;
    std::optional<PreflightSummary> preflightSummary_;
    std::optional<std::string> errorText_;
    double elapsedActiveTime_ = 0;
    std::optional<double> estimatedTotalTime_;
    std::optional<double> estimatedTimeRemaining_;
    std::optional<double> transferSpeedBytesPerSecond_;
    std::int64_t bytesCopied_ = 0;
    std::optional<std::int64_t> totalBytesToCopy_;
    DestinationCopyProgress primaryCopyProgress_;
    std::optional<DestinationCopyProgress> backupCopyProgress_;
};

} // namespace brimvale
