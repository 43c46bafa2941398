#include "engine/ManifestQueue.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace brimvale {

ManifestQueue::ManifestQueue(ManifestWriter& writer, platform::DigestAlgorithm algorithm,
                             std::vector<std::string>& writtenPaths)
    : writer_(writer), algorithm_(algorithm), writtenPaths_(writtenPaths) {}

void ManifestQueue::add(std::string relativePath, std::string checksum) {
    if (waiting_.empty()) {
        writer_.writeLine(checksum, relativePath);
        writtenPaths_.push_back(std::move(relativePath));
        return;
    }
    if (waiting_.size() >= maxWaitingRecords) {
        writeOldest();
    }
    waiting_.push_back({std::move(relativePath), std::move(checksum), 0, 0});
}

void ManifestQueue::addHashing(std::string relativePath, std::vector<std::byte> contents) {
    const auto bytes = static_cast<std::int64_t>(contents.size());
    while (!waiting_.empty() &&
           (waiting_.size() >= maxWaitingRecords || waitingBytes_ + bytes > maxWaitingBytes)) {
        writeOldest();
    }
    if (!pool_) {
        // Hashing reads no file here, so the workers need no chunk buffers.
        pool_.emplace(algorithm_, std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, maxWorkers),
                      0);
    }
    const std::size_t position =
        pool_->submit([contents = std::move(contents)](HashingPool::Worker& worker) -> HashOutcome {
            platform::Digest& digest = worker.digest();
            digest.update(contents.data(), contents.size());
            return {digest.finishHex(), std::nullopt};
        });
    waiting_.push_back({std::move(relativePath), std::nullopt, position, bytes});
    waitingBytes_ += bytes;
}

void ManifestQueue::flush() {
    while (!waiting_.empty()) {
        writeOldest();
    }
}

void ManifestQueue::writeOldest() {
    Record& record = waiting_.front();
    if (!record.checksum) {
        HashOutcome outcome = pool_->take(record.position);
        if (outcome.error) {
            throw *outcome.error;
        }
        record.checksum = std::move(outcome.checksum);
    }
    writer_.writeLine(*record.checksum, record.relativePath);
    writtenPaths_.push_back(std::move(record.relativePath));
    waitingBytes_ -= record.bytes;
    waiting_.pop_front();
}

} // namespace brimvale
