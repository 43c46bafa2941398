#pragma once

#include "engine/ChunkReader.h"
#include "engine/CopyError.h"
#include "platform/Digest.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace brimvale {

// What hashing one item gave: its checksum text, or the error its caller ends with when it gets there.
struct HashOutcome {
    std::string checksum;
    std::optional<CopyError> error;
};

// Hashes items on a few threads at once, each thread with its own digest and chunk buffers, and hands
// the outcomes back by position (the order they were submitted in), so the caller judges them in its own
// order whatever order they finish in. Nothing is thrown across threads: whatever a job throws becomes
// its outcome. Destruction asks running jobs to stop at their next check and joins the threads.
class HashingPool final {
public:
    // What a job works with: its thread's digest (reset for each job) and chunk buffers.
    class Worker final {
    public:
        platform::Digest& digest() { return digest_; }
        ChunkBuffers& buffers() { return buffers_; }
        // Throws the cancelled error once the pool is being destroyed; long jobs call it between chunks.
        void checkStop() const;

    private:
        friend class HashingPool;
        Worker(platform::DigestAlgorithm algorithm, std::size_t chunkBytes, const std::atomic<bool>& stopping)
            : digest_(algorithm), buffers_(chunkBytes), stopping_(stopping) {}

        platform::Digest digest_;
        ChunkBuffers buffers_;
        const std::atomic<bool>& stopping_;
    };
    using Job = std::function<HashOutcome(Worker&)>;

    // `chunkBytes` sizes each worker's buffers, mapped only when a job reads through them.
    HashingPool(platform::DigestAlgorithm algorithm, std::size_t workers, std::size_t chunkBytes);
    ~HashingPool();
    HashingPool(const HashingPool&) = delete;
    HashingPool& operator=(const HashingPool&) = delete;

    // Queues a job; returns its position, counting from 0.
    std::size_t submit(Job job);
    // The outcome of the job at `position`, waiting for it. Each position is taken once.
    HashOutcome take(std::size_t position);

private:
    void stop() noexcept;
    void work() noexcept;

    const platform::DigestAlgorithm algorithm_;
    const std::size_t chunkBytes_;
    std::mutex mutex_;
    // Workers wait on one, the taker on the other, so a finished job wakes only the taker.
    std::condition_variable queued_;
    std::condition_variable finished_;
    std::deque<std::pair<std::size_t, Job>> queue_;
    std::size_t submitted_ = 0;
    std::unordered_map<std::size_t, HashOutcome> done_;
    bool stopping_ = false;
    std::atomic<bool> abort_{false};
    std::vector<std::thread> threads_;
};

} // namespace brimvale
