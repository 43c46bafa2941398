#pragma once

#include "engine/HashingPool.h"
#include "engine/ManifestWriter.h"
#include "platform/Digest.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brimvale {

// Writes a manifest's records in the order they are added while the checksums of small files are worked
// out on a few threads: a record waits until its checksum is known and every record before it is written.
// Files go to the threads in batches, so a thread is woken once for many small files. Few records and
// little memory wait at once; adding beyond that first writes the oldest, waiting for its checksum.
// Failures throw on the adding thread; destruction drops the records still waiting and stops the threads.
class ManifestQueue final {
public:
    // `writtenPaths` receives each record's path as its line is written.
    ManifestQueue(ManifestWriter& writer, platform::DigestAlgorithm algorithm,
                  std::vector<std::string>& writtenPaths);
    ManifestQueue(const ManifestQueue&) = delete;
    ManifestQueue& operator=(const ManifestQueue&) = delete;

    // A record whose checksum is known.
    void add(std::string relativePath, std::string checksum);
    // A record whose checksum is that of `contents`, hashed on the pool.
    void addHashing(std::string relativePath, std::vector<std::byte> contents);
    // Writes every waiting record, waiting for their checksums.
    void flush();

    // Up to this size a file's contents may wait here to be hashed.
    static constexpr std::int64_t maxContentsSize = 4 * 1024 * 1024;
    static constexpr std::int64_t maxWaitingBytes = 32 * 1024 * 1024;
    static constexpr std::size_t maxWaitingRecords = 256;
    // A batch goes to the threads once it holds this many files or bytes.
    static constexpr std::size_t batchRecords = 32;
    static constexpr std::int64_t batchBytes = 256 * 1024;
    static constexpr std::size_t maxWorkers = 4;

private:
    // Files hashed by one job. Until the job is taken from the pool only the job touches its contents
    // and checksums.
    struct Batch {
        std::vector<std::vector<std::byte>> contents;
        std::vector<std::string> checksums;
        std::int64_t bytes = 0;
        std::optional<std::size_t> position;
        bool taken = false;
        std::optional<CopyError> error;
    };
    struct Record {
        std::string relativePath;
        // Known, or the checksum at `index` of `batch`.
        std::optional<std::string> checksum;
        std::shared_ptr<Batch> batch;
        std::size_t index = 0;
        std::int64_t bytes = 0;
    };
    void submitOpenBatch();
    void writeOldest();

    ManifestWriter& writer_;
    const platform::DigestAlgorithm algorithm_;
    std::vector<std::string>& writtenPaths_;
    std::deque<Record> waiting_;
    std::int64_t waitingBytes_ = 0;
    // The batch being filled, not yet given to the pool.
    std::shared_ptr<Batch> open_;
    // Started with the first file to hash. Its jobs own the batches they hash.
    std::optional<HashingPool> pool_;
};

} // namespace brimvale
