#include "engine/ChecksumVerifier.h"

#include "engine/CopyError.h"
#include "engine/CopyRunController.h"
#include "engine/FileCopier.h"
#include "engine/HashingPool.h"
#include "engine/ManifestReader.h"
#include "platform/DriveClaim.h"
#include "platform/PathText.h"
#include "platform/SourceFile.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unordered_set>
#include <vector>

namespace brimvale {

namespace {

constexpr std::size_t sampleLimit = 5;
constexpr std::size_t maxVerificationWorkers = 16;
// Buffer memory of one verification pass, shared by its workers.
constexpr std::size_t verificationMemoryBudget = 64 * 1024 * 1024;
constexpr std::size_t minimumChunk = 1024 * 1024;

std::string modeLabel(ChecksumMode mode) {
    return mode == ChecksumMode::sha256 ? "SHA-256" : "MD5";
}

CopyError incompleteManifestError(const std::filesystem::path& manifestPath, std::string text) {
    return CopyError(platform::SystemError{platform::ErrorDomain::cocoa, cocoa::fileReadCorruptFile,
                                           std::move(text), manifestPath, nullptr});
}

// What the hashing jobs of one pass work with, owned by them: a job stuck in a read of a dead drive may
// outlive the pass.
struct ListedFiles {
    // A handle of the jobs' own on the job folder.
    platform::DirectoryHandle jobFolder;
    std::filesystem::path sourceRoot;
    std::function<void(const std::string&, const std::filesystem::path&)> beforeVerifyingFile;
};

// Hashes one listed destination file, dropped from the page cache first so its bytes come from the
// medium.
HashOutcome hashListed(const ListedFiles& listed, const std::string& relativePath,
                       HashingPool::Worker& worker) {
    const platform::DriveClaim::Use onDestination(platform::DriveSide::destination);
    const platform::DirectoryHandle& jobFolder = listed.jobFolder;
    const std::filesystem::path destination = jobFolder.path() / relativePath;
    try {
        platform::OpenedFile file;
        try {
            file = jobFolder.openForAttributes(relativePath);
        } catch (...) {
            // Only a regular file stands for a copied file; a link or special file is never read
            // through.
            if (const auto status = jobFolder.statItem(relativePath); status && !S_ISREG(status->stx_mode)) {
                return {{}, CopyError(SecureCopyError::destinationTypeMismatch(relativePath))};
            }
            throw;
        }
        platform::makeBlocking(file.fd.get(), destination);
        if (const int result = ::posix_fadvise(file.fd.get(), 0, 0, POSIX_FADV_DONTNEED); result != 0) {
            platform::throwPosixError(result, destination);
        }
        if (listed.beforeVerifyingFile) {
            worker.callOwner([&] { listed.beforeVerifyingFile(relativePath, destination); });
        }
        platform::Digest& digest = worker.digest();
        // The run's checkpoint is the caller's: it passes a pause or stop on to the workers' checks.
        readChunks(
            file.fd.get(), static_cast<std::int64_t>(file.status.st_size), worker.buffers(), destination,
            [&] { worker.checkStop(); },
            [&](std::span<const std::byte> bytes) { digest.update(bytes.data(), bytes.size()); });
        return {digest.finishHex(), std::nullopt};
    } catch (...) {
        return {{},
                CopyError::operationFailure("Verify file", listed.sourceRoot / relativePath, destination,
                                            CopyError::fromCurrentException())};
    }
}

// A record as read, judged when its turn in manifest order comes.
struct PendingRecord {
    std::string relativePath;
    std::string checksum;
    // The manifest itself failed here (unreadable, malformed, or listing what it must not).
    std::optional<CopyError> failure;
};

ChecksumVerificationResult verify(const ChecksumVerificationRequest& request) {
    const platform::DriveClaim::Use onDestination(platform::DriveSide::destination);
    const platform::DirectoryHandle& jobFolder = *request.jobFolder;
    const std::string label = modeLabel(request.mode);
    const std::filesystem::path manifestPath = jobFolder.path() / request.manifestName;
    ProgressEmissionState& state = *request.progressState;
    const double copyWeight = request.weights.copy;
    const double verifyWeight = request.weights.verify;

    emitProgress(state, CopyPhase::copying, copyWeight, "Copy complete. Starting " + label + " verification…",
                 true, request.bytesProcessed, request.totalBytes, request.progress);

    // Views into writtenPaths: the paths are not copied a second time.
    std::unordered_set<std::string_view> unverified;
    if (request.writtenPaths) {
        unverified.insert(request.writtenPaths->begin(), request.writtenPaths->end());
    }

    ManifestReader reader(jobFolder, request.manifestName);
    const std::int64_t n = std::max<std::int64_t>(request.fileCount, 1);

    // The copy's chunk buffers are given back before the workers map their own.
    if (request.copier) {
        request.copier->releaseBuffers();
    }
    const std::size_t workers = std::clamp<std::size_t>(
        std::min<std::size_t>(std::thread::hardware_concurrency(), static_cast<std::size_t>(n)), 1,
        maxVerificationWorkers);
    // Two chunks per worker (a large file is read one chunk ahead) within the pass's memory.
    const std::size_t chunkBytes =
        std::clamp<std::size_t>(verificationMemoryBudget / workers / 2, minimumChunk,
                                static_cast<std::size_t>(FileCopier::chunkSize));
    const auto listed = std::make_shared<const ListedFiles>(
        ListedFiles{jobFolder.openDirectory(""), request.sourceRoot, request.beforeVerifyingFile});
    HashingPool pool(request.mode == ChecksumMode::sha256 ? platform::DigestAlgorithm::sha256
                                                          : platform::DigestAlgorithm::md5,
                     workers, chunkBytes);
    // Records read ahead of the one being judged, so every worker has a file to hash next.
    const std::size_t window = workers * 4;
    std::deque<PendingRecord> pending;
    bool endOfManifest = false;
    std::size_t position = 0;

    ChecksumVerificationResult result;
    for (;;) {
        while (!endOfManifest && pending.size() < window) {
            std::optional<ManifestRecord> record;
            try {
                record = reader.nextRecord();
            } catch (...) {
                pending.push_back({{}, {}, CopyError::fromCurrentException()});
                endOfManifest = true;
                break;
            }
            if (!record) {
                endOfManifest = true;
                break;
            }
            if (request.writtenPaths && unverified.erase(record->relativePath) == 0) {
                pending.push_back(
                    {{},
                     {},
                     incompleteManifestError(manifestPath, "The checksum manifest lists " +
                                                               displayedName(record->relativePath) +
                                                               " more than once or without this "
                                                               "copy having written it.")});
                endOfManifest = true;
                break;
            }
            pool.submit([listed, path = record->relativePath](HashingPool::Worker& worker) {
                return hashListed(*listed, path, worker);
            });
            pending.push_back({std::move(record->relativePath), std::move(record->checksum), std::nullopt});
        }
        if (pending.empty()) {
            break;
        }
        const PendingRecord record = std::move(pending.front());
        pending.pop_front();
        if (request.control) {
            pool.checkpoint(*request.control);
        }
        if (record.failure) {
            throw *record.failure;
        }
        HashOutcome outcome = pool.take(position++, request.control);
        if (outcome.error) {
            throw *outcome.error;
        }
        if (outcome.checksum != record.checksum) {
            throw CopyError(SecureCopyError::checksumMismatch(record.relativePath));
        }
        if (result.sampleFiles.size() < sampleLimit) {
            result.sampleFiles.push_back(record.relativePath);
        }
        ++result.verifiedFileCount;
        const double fraction =
            request.fileCount == 0
                ? copyWeight + verifyWeight
                : copyWeight + verifyWeight * (static_cast<double>(result.verifiedFileCount) /
                                               static_cast<double>(request.fileCount));
        emitProgress(state, CopyPhase::verifying, fraction,
                     "Verified " + std::to_string(result.verifiedFileCount) + "/" + std::to_string(n) +
                         " files (" + label + ")",
                     result.verifiedFileCount == request.fileCount, request.bytesProcessed,
                     request.totalBytes, request.progress);
    }
    reader.close();

    if (request.writtenPaths && !unverified.empty()) {
        // Name the first missing record in the order the run wrote them.
        for (const std::string& path : *request.writtenPaths) {
            if (unverified.contains(path)) {
                throw incompleteManifestError(manifestPath, "The checksum manifest does not list " +
                                                                displayedName(path) +
                                                                ", which this copy wrote: the manifest is "
                                                                "incomplete.");
            }
        }
    }

    if (request.fileCount == 0) {
        emitProgress(state, CopyPhase::verifying, 1.0, "No files to verify (" + label + ")", true,
                     request.bytesProcessed, request.totalBytes, request.progress);
    }
    return result;
}

} // namespace

ChecksumVerificationResult verifyManifestChecksums(const ChecksumVerificationRequest& request) {
    try {
        return verify(request);
    } catch (...) {
        throw CopyError::fromCurrentException();
    }
}

} // namespace brimvale
