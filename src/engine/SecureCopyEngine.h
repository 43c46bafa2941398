#pragma once

#include "engine/ChecksumMode.h"
#include "engine/CopyError.h"
#include "engine/CopyRecords.h"
#include "engine/DestinationFolderResolution.h"
#include "engine/MissingSourceFilePolicy.h"
#include "engine/ProgressEmitter.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brimvale {

class CopyRunController;
class PdfReportWriter;

// The arguments of one copy run.
struct CopyRequest {
    std::filesystem::path sourceRoot;
    std::filesystem::path destinationRoot;
    std::string folderName;
    ChecksumMode checksumMode = ChecksumMode::none;
    MissingSourceFilePolicy missingSourceFilePolicy = MissingSourceFilePolicy::strictFail;
    bool writeTextReport = false;
    bool writePDFReport = false;
    bool retrieveCameraMetadataForPDFReport = false;
    bool retrieveTimecodeForPDFReport = false;
    bool generateThumbnailsForPDFReport = false;
    bool resumeExistingDestination = true;
    bool reuseMatchingFiles = true;
    // Optional: without it the run never waits or checks drives.
    CopyRunController* control = nullptr;
    // Called on the run's thread, throttled.
    ProgressCallback progress;
    // Called on the run's thread as soon as the run has created its job folder.
    std::function<void(const std::filesystem::path&)> jobFolderCreated;
};

// One copy run: copies a source tree into a job folder under one destination root, hashing while it
// copies when a checksum mode is in force, writes the manifest, verifies the copy from the medium,
// detects source changes and writes the reports. One engine serves one run.
class SecureCopyEngine final {
public:
    static constexpr std::int64_t hashChunkSize = 33'554'432;

    struct Options {
        // Needed only by runs that ask for a PDF report; such a run fails without one.
        PdfReportWriter* pdfReportWriter = nullptr;
        // Called just before the checksum pass reads a destination file (relative path, full path); from
        // the pass's worker threads, one call at a time.
        std::function<void(const std::string&, const std::filesystem::path&)> beforeVerifyingFile;
    };

    SecureCopyEngine() = default;
    explicit SecureCopyEngine(Options options) : options_(std::move(options)) {}

    SecureCopyEngine(const SecureCopyEngine&) = delete;
    SecureCopyEngine& operator=(const SecureCopyEngine&) = delete;

    // Throws CopyError.
    CopyResult copyAndVerify(const CopyRequest& request);

    // Relative paths of the source files the last run skipped because they had vanished, in copy order.
    const std::vector<std::string>& skippedMissingFiles() const { return skippedMissingFiles_; }

    // The job folder the last run created as new (never one it resumed), also when the run then failed.
    const std::optional<std::filesystem::path>& createdJobFolder() const { return createdJobFolder_; }

    // Decides the job folder; creates nothing. Time-stamped names use the local time of `now`.
    static DestinationFolderResolution makeDestinationFolder(const std::filesystem::path& base,
                                                             const std::string& requestedName,
                                                             bool resumeExistingDestination);
    static DestinationFolderResolution makeDestinationFolder(const std::filesystem::path& base,
                                                             const std::string& requestedName,
                                                             bool resumeExistingDestination,
                                                             std::chrono::system_clock::time_point now);

    // The requested name trimmed, "/" and ":" replaced by "_"; "OFFLOAD" when nothing is left.
    static std::string sanitizedFolderName(const std::string& requestedName);

    // `item` is `folder` or lies inside it, judged by device and inode of the folders on the way up, so
    // links, bind mounts and case-insensitive names cannot hide it.
    static bool isSameOrDescendant(const std::filesystem::path& item, const std::filesystem::path& folder);

private:
    Options options_;
    std::vector<std::string> skippedMissingFiles_;
    std::optional<std::filesystem::path> createdJobFolder_;
};

} // namespace brimvale
