#pragma once

#include "engine/ChunkReader.h"
#include "engine/CopyError.h"
#include "platform/Digest.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brimvale {

class CopyRunController;

// What hashing one item gave: its checksum text, or the error its caller ends with when it gets there.
struct HashOutcome {
    std::string checksum;
    std::optional<CopyError> error;
};

// Hashes items on a few threads at once, each thread with its own digest and chunk buffers, and hands
// the outcomes back by position (the order they were submitted in), so the caller judges them in its own
// order whatever order they finish in. Nothing is thrown across threads: whatever a job throws becomes
// its outcome.
//
// A job may hang in a read for as long as its drive does, so the workers share the pool's state and
// nothing of the caller: a job must own what it captures, and reaches its caller's objects only through
// Worker::callOwner. Destruction asks running jobs to stop at their next check, drops the queued ones,
// joins the idle workers and leaves those inside a job to end by themselves; nothing they do afterwards
// reaches the caller.
class HashingPool final {
    struct Shared;

public:
    // What a job works with: its thread's digest (reset for each job) and chunk buffers.
    class Worker final {
    public:
        platform::Digest& digest() { return digest_; }
        ChunkBuffers& buffers() { return buffers_; }
        // Throws the cancelled error once the pool is being destroyed, and waits while its owner is
        // paused (see checkpoint); long jobs call it between chunks.
        void checkStop() const;
        // Runs `call` unless the pool is being destroyed, when it throws the cancelled error instead;
        // destruction waits for a call under way. Calls are made one at a time.
        void callOwner(const std::function<void()>& call) const;

    private:
        friend class HashingPool;
        Worker(platform::DigestAlgorithm algorithm, std::size_t chunkBytes, Shared& shared)
            : digest_(algorithm), buffers_(chunkBytes), shared_(shared) {}

        platform::Digest digest_;
        ChunkBuffers buffers_;
        Shared& shared_;
    };
    using Job = std::function<HashOutcome(Worker&)>;

    // `chunkBytes` sizes each worker's buffers, mapped only when a job reads through them.
    HashingPool(platform::DigestAlgorithm algorithm, std::size_t workers, std::size_t chunkBytes);
    ~HashingPool();
    HashingPool(const HashingPool&) = delete;
    HashingPool& operator=(const HashingPool&) = delete;

    // Queues a job; returns its position, counting from 0.
    std::size_t submit(Job job);
    // The outcome of the job at `position`, waiting for it. Each position is taken once. With `control`,
    // its checkpoint runs meanwhile, as by checkpoint().
    HashOutcome take(std::size_t position, CopyRunController* control = nullptr);
    // The checkpoint of `control` on the caller's thread (a stop or a lost drive throws its error); while
    // it waits for a pause to end, the workers wait at their next check too.
    void checkpoint(CopyRunController& control);

private:
    void stop() noexcept;
    static void work(const std::shared_ptr<Shared>& shared, std::size_t index) noexcept;

    std::shared_ptr<Shared> shared_;
    std::vector<std::thread> threads_;
};

} // namespace brimvale
