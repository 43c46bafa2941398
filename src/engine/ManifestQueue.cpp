/*
 * Turns records into manifest lines in the order they were added, although checksums are worked
 * out on pool threads. Contents to hash gather in the open batch, a full batch becomes one pool
 * job, and lines are written from the front of the waiting queue, blocking on that record's batch
 * if need be. Jobs touch only their own batch, so the queue and its counters need no lock. A run
 * must end with flush(), or the waiting records are dropped.
 */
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
    waiting_.push_back({std::move(relativePath), std::move(checksum), nullptr, 0, 0});
}

void ManifestQueue::addHashing(std::string relativePath, std::vector<std::byte> contents) {
    const auto bytes = static_cast<std::int64_t>(contents.size());
    // Stops at an empty queue, so a file above maxWaitingBytes is still accepted, alone. With 30
    // MiB waiting, a 4 MiB file first writes old records until at most 28 MiB remain.
    while (!waiting_.empty() &&
           (waiting_.size() >= maxWaitingRecords || waitingBytes_ + bytes > maxWaitingBytes)) {
        writeOldest();
    }
    if (!open_) {
        open_ = std::make_shared<Batch>();
    }
    const std::size_t index = open_->contents.size();
    open_->contents.push_back(std::move(contents));
    open_->bytes += bytes;
    waiting_.push_back({std::move(relativePath), std::nullopt, open_, index, bytes});
    waitingBytes_ += bytes;
    if (open_->contents.size() >= batchRecords || open_->bytes >= batchBytes) {
        submitOpenBatch();
    }
}

void ManifestQueue::flush() {
    while (!waiting_.empty()) {
        writeOldest();
    }
}

void ManifestQueue::submitOpenBatch() {
    if (!pool_) {
        // Hashing reads no file here, so the workers need no chunk buffers.
        pool_.emplace(algorithm_, std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, maxWorkers),
                      0);
    }
    std::shared_ptr<Batch> batch = std::move(open_);
    // The job shares ownership of the batch, so dropping the records cannot free bytes being
    // hashed. Checksums are pushed in the order of the contents, which keeps each record's index
    // valid for both vectors.
    batch->position = pool_->submit([batch](HashingPool::Worker& worker) -> HashOutcome {
        platform::Digest& digest = worker.digest();
        batch->checksums.reserve(batch->contents.size());
        for (std::vector<std::byte>& contents : batch->contents) {
            digest.update(contents.data(), contents.size());
            batch->checksums.push_back(digest.finishHex());
            // Given back as soon as it is hashed.
            std::vector<std::byte>().swap(contents);
        }
        return {};
    });
}

void ManifestQueue::writeOldest() {
    Record& record = waiting_.front();
    if (!record.checksum) {
        Batch& batch = *record.batch;
        // Only the open batch has no position yet, so a front record without one means that its
        // part-filled batch must be submitted now.
        if (!batch.position) {
            submitOpenBatch();
        }
        // One job answers for the whole batch, so its result is taken once and the error is kept:
        // the failed record stays in front and throws again on the next attempt.
        if (!batch.taken) {
            batch.error = pool_->take(*batch.position).error;
            batch.taken = true;
        }
        if (batch.error) {
            throw *batch.error;
        }
        record.checksum = std::move(batch.checksums.at(record.index));
    }
    writer_.writeLine(*record.checksum, record.relativePath);
    writtenPaths_.push_back(std::move(record.relativePath));
    waitingBytes_ -= record.bytes;
    waiting_.pop_front();
}

} // namespace brimvale
