#include "engine/ChecksumVerifier.h"

#include "engine/CopyError.h"
#include "engine/CopyRunController.h"
#include "engine/FileCopier.h"
#include "engine/ManifestReader.h"
#include "platform/PathText.h"
#include "platform/SourceFile.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unordered_map>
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

// What hashing one listed file gave: its checksum, or the error the pass ends with when it gets there.
struct Outcome {
    std::string checksum;
    std::optional<CopyError> error;
};

// Hashes the listed files on a few threads at once, each thread with its own digest and buffers, and
// hands the outcomes back by position, so the caller judges them in manifest order whatever order they
// finish in. Each file is dropped from the page cache before it is read, so its bytes come from the
// medium. Nothing is thrown across threads: a worker's error is its outcome. Destruction stops the
// workers after their current chunk and joins them.
class HashingPool final {
public:
    HashingPool(const ChecksumVerificationRequest& request, std::size_t workers, std::size_t chunkBytes)
        : request_(request), chunkBytes_(chunkBytes) {
        threads_.reserve(workers);
        try {
            for (std::size_t i = 0; i < workers; ++i) {
                threads_.emplace_back([this] { work(); });
            }
        } catch (...) {
            stop();
            throw;
        }
    }
    ~HashingPool() { stop(); }
    HashingPool(const HashingPool&) = delete;
    HashingPool& operator=(const HashingPool&) = delete;

    // Positions are given in order, starting at 0.
    void submit(std::string relativePath) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(relativePath));
        }
        changed_.notify_one();
    }

    // The outcome of the file at `position`, waiting for it.
    Outcome take(std::size_t position) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_.contains(position); });
        auto found = done_.find(position);
        Outcome outcome = std::move(found->second);
        done_.erase(found);
        return outcome;
    }

private:
    void stop() noexcept {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        abort_.store(true);
        changed_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
        threads_.clear();
    }

    void work() noexcept {
        ChunkBuffers buffers(chunkBytes_);
        std::optional<platform::Digest> digest;
        for (;;) {
            std::string relativePath;
            std::size_t position = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_) {
                    return;
                }
                relativePath = std::move(queue_.front());
                queue_.pop_front();
                position = nextPosition_++;
            }
            Outcome outcome;
            try {
                if (!digest) {
                    digest.emplace(request_.mode == ChecksumMode::sha256 ? platform::DigestAlgorithm::sha256
                                                                         : platform::DigestAlgorithm::md5);
                }
                outcome = hash(relativePath, buffers, *digest);
            } catch (...) {
                outcome.error = CopyError::fromCurrentException();
            }
            {
                std::lock_guard lock(mutex_);
                done_.emplace(position, std::move(outcome));
            }
            changed_.notify_all();
        }
    }

    Outcome hash(const std::string& relativePath, ChunkBuffers& buffers, platform::Digest& digest) {
        const platform::DirectoryHandle& jobFolder = *request_.jobFolder;
        const std::filesystem::path destination = jobFolder.path() / relativePath;
        try {
            platform::OpenedFile file;
            try {
                file = jobFolder.openForAttributes(relativePath);
            } catch (...) {
                // Only a regular file stands for a copied file; a link or special file is never read
                // through.
                if (const auto status = jobFolder.statItem(relativePath);
                    status && !S_ISREG(status->stx_mode)) {
                    return {{}, CopyError(SecureCopyError::destinationTypeMismatch(relativePath))};
                }
                throw;
            }
            platform::makeBlocking(file.fd.get(), destination);
            if (const int result = ::posix_fadvise(file.fd.get(), 0, 0, POSIX_FADV_DONTNEED); result != 0) {
                platform::throwPosixError(result, destination);
            }
            if (request_.beforeVerifyingFile) {
                std::lock_guard lock(callbackMutex_);
                request_.beforeVerifyingFile(relativePath, destination);
            }
            digest.reset();
            readChunks(
                file.fd.get(), static_cast<std::int64_t>(file.status.st_size), buffers, destination,
                [this] {
                    if (abort_.load(std::memory_order_relaxed)) {
                        throw CopyError(SecureCopyError::cancelled());
                    }
                    if (request_.control) {
                        request_.control->checkpoint(false);
                    }
                },
                [&](std::span<const std::byte> bytes) { digest.update(bytes.data(), bytes.size()); });
            return {digest.finishHex(), std::nullopt};
        } catch (...) {
            return {{},
                    CopyError::operationFailure("Verify file", request_.sourceRoot / relativePath,
                                                destination, CopyError::fromCurrentException())};
        }
    }

    const ChecksumVerificationRequest& request_;
    const std::size_t chunkBytes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    std::size_t nextPosition_ = 0;
    std::unordered_map<std::size_t, Outcome> done_;
    bool stopping_ = false;
    std::atomic<bool> abort_{false};
    // The hook before each read is called one file at a time.
    std::mutex callbackMutex_;
    std::vector<std::thread> threads_;
};

// A record as read, judged when its turn in manifest order comes.
struct PendingRecord {
    std::string relativePath;
    std::string checksum;
    // The manifest itself failed here (unreadable, malformed, or listing what it must not).
    std::optional<CopyError> failure;
};

ChecksumVerificationResult verify(const ChecksumVerificationRequest& request) {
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
    HashingPool pool(request, workers, chunkBytes);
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
            pool.submit(record->relativePath);
            pending.push_back({std::move(record->relativePath), std::move(record->checksum), std::nullopt});
        }
        if (pending.empty()) {
            break;
        }
        const PendingRecord record = std::move(pending.front());
        pending.pop_front();
        if (request.control) {
            request.control->checkpoint(false);
        }
        if (record.failure) {
            throw *record.failure;
        }
        Outcome outcome = pool.take(position++);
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
