#pragma once

#include "engine/ChecksumMode.h"
#include "engine/ProgressEmitter.h"
#include "platform/DirectoryHandle.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace brimvale {

class CopyRunController;
class FileCopier;

// Inputs of one checksum verification pass, taken from the run.
struct ChecksumVerificationRequest {
    const platform::DirectoryHandle* jobFolder = nullptr;
    // The run's copier, whose chunk buffers are given back before the pass maps its own.
    FileCopier* copier = nullptr;
    // The manifest, relative to the job folder.
    std::filesystem::path manifestName;
    std::filesystem::path sourceRoot;
    // md5 or sha256.
    ChecksumMode mode = ChecksumMode::md5;
    std::int64_t fileCount = 0;
    std::int64_t totalBytes = 0;
    // The committed byte counter of the copy.
    std::int64_t bytesProcessed = 0;
    ProgressWeights weights = ProgressWeights::checksumVerification();
    // The relative path of every record the run wrote into the manifest; the manifest must list each
    // exactly once and nothing else.
    const std::vector<std::string>* writtenPaths = nullptr;
    CopyRunController* control = nullptr;
    ProgressEmissionState* progressState = nullptr;
    ProgressCallback progress;
    // Called after a destination file was dropped from the page cache, just before it is read; from the
    // pass's worker threads, one call at a time.
    std::function<void(const std::string&, const std::filesystem::path&)> beforeVerifyingFile;
};

struct ChecksumVerificationResult {
    std::int64_t verifiedFileCount = 0;
    // The first five matched records, in manifest order.
    std::vector<std::string> sampleFiles;
};

// Reads the manifest back from the job folder and re-hashes every listed destination file from the
// medium: each file is dropped from the page cache before it is read, so the caller must have flushed
// the destination first. Several files are hashed at once (up to one thread per core, within a fixed
// buffer memory), while every outcome is judged in manifest order: the first failure named is the
// manifest's first, and progress counts up record by record. Throws CopyError: checksumMismatch for the first
// differing file, destinationTypeMismatch for a listed item that is not a regular file, a "Verify file"
// failure for a file that cannot be hashed, fileReadCorruptFile when the manifest lists a path twice, lists
// one the run did not write or leaves one out, the reader's errors and the checkpoint's cancelled /
// driveDisconnected.
ChecksumVerificationResult verifyManifestChecksums(const ChecksumVerificationRequest& request);

} // namespace brimvale
