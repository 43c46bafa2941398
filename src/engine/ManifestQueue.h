#pragma once

#include "engine/HashingPool.h"
#include "engine/ManifestWriter.h"
#include "platform/Digest.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace brimvale {

// Writes a manifest's records in the order they are added while the checksums of small files are worked
// out on a few threads: a record waits until its checksum is known and every record before it is written.
// Few records and little memory wait at once; adding beyond that first writes the oldest, waiting for its
// checksum. Failures throw on the adding thread; destruction drops the records still waiting and joins
// the threads.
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
    static constexpr std::size_t maxWaitingRecords = 64;
    static constexpr std::size_t maxWorkers = 4;

private:
    struct Record {
        std::string relativePath;
        // Known, or to be taken from the pool at `position`.
        std::optional<std::string> checksum;
        std::size_t position = 0;
        std::int64_t bytes = 0;
    };
    void writeOldest();

    ManifestWriter& writer_;
    const platform::DigestAlgorithm algorithm_;
    std::vector<std::string>& writtenPaths_;
    std::deque<Record> waiting_;
    std::int64_t waitingBytes_ = 0;
    // Started with the first file to hash; last, so it is joined before the records go.
    std::optional<HashingPool> pool_;
};

} // namespace brimvale
