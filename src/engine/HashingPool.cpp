/*
 * Runs submitted jobs on worker threads and hands each outcome back by position. A job is numbered
 * and queued by submit, popped and run by a thread in work, and its outcome is filed in `done`,
 * where take waits for it. The pool and its threads hold one Shared block through shared_ptr, so a
 * thread that stop detaches still has valid state after the pool is gone. `mutex` guards the
 * queue, outcomes and flags, while `ownerMutex` guards only calls into the owner and `ownerGone`.
 */
#include "engine/HashingPool.h"

#include "engine/CopyRunController.h"
#include "platform/DriveClaim.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace brimvale {

struct HashingPool::Shared {
    Shared(platform::DigestAlgorithm algorithm, std::size_t chunkBytes)
        : algorithm(algorithm), chunkBytes(chunkBytes) {}

    const platform::DigestAlgorithm algorithm;
    const std::size_t chunkBytes;
    std::mutex mutex;
    // Workers wait on one, the taker on the other, so a finished job wakes only the taker.
    std::condition_variable queued;
    std::condition_variable finished;
    std::deque<std::pair<std::size_t, Job>> queue;
    std::size_t submitted = 0;
    std::unordered_map<std::size_t, HashOutcome> done;
    // Per worker: inside a job.
    std::vector<bool> busy;
    bool paused = false;
    bool stopping = false;
    // Held while a job calls into the owner, so the owner never goes during such a call.
    std::mutex ownerMutex;
    bool ownerGone = false;
};

void HashingPool::Worker::checkStop() const {
    std::unique_lock lock(shared_.mutex);
    // `stopping` also ends the wait, so a job held by a pause can still leave when the pool is
    // destroyed.
    shared_.queued.wait(lock, [this] { return !shared_.paused || shared_.stopping; });
    if (shared_.stopping) {
        throw CopyError(SecureCopyError::cancelled());
    }
}

void HashingPool::Worker::callOwner(const std::function<void()>& call) const {
    // Held for the whole call, so `call` must not reach callOwner again: a std::mutex can't be
    // locked twice by one thread.
    std::lock_guard lock(shared_.ownerMutex);
    if (shared_.ownerGone) {
        throw CopyError(SecureCopyError::cancelled());
    }
    call();
}

HashingPool::HashingPool(platform::DigestAlgorithm algorithm, std::size_t workers, std::size_t chunkBytes)
    : shared_(std::make_shared<Shared>(algorithm, chunkBytes)) {
    shared_->busy.assign(workers, false);
    threads_.reserve(workers);
    try {
        for (std::size_t i = 0; i < workers; ++i) {
            threads_.emplace_back(
                platform::DriveClaim::carriedBy([shared = shared_, i] { work(shared, i); }));
        }
    } catch (...) {
        // The destructor doesn't run when the constructor throws, and destroying a joinable
        // std::thread would end the program.
        stop();
        throw;
    }
}

HashingPool::~HashingPool() {
    stop();
}

void HashingPool::stop() noexcept {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        // Dropped here, not by a worker that may never come back.
        shared_->queue.clear();
        // Under the lock, `busy` can't change between the test and the detach, and with `stopping`
        // set no worker starts another job.
        for (std::size_t i = 0; i < threads_.size(); ++i) {
            // One inside a job may be stuck in a read of a dead drive; an idle one ends at once.
            if (shared_->busy[i]) {
                threads_[i].detach();
            }
        }
    }
    shared_->queued.notify_all();
    {
        std::lock_guard lock(shared_->ownerMutex);
        shared_->ownerGone = true;
    }
    for (std::thread& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    threads_.clear();
}

std::size_t HashingPool::submit(Job job) {
    std::size_t position = 0;
    {
        std::lock_guard lock(shared_->mutex);
        position = shared_->submitted++;
        shared_->queue.emplace_back(position, std::move(job));
    }
    shared_->queued.notify_one();
    return position;
}

HashOutcome HashingPool::take(std::size_t position, CopyRunController* control) {
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    const auto ready = [&] {
        return s.done.contains(position);
    };
    while (!s.finished.wait_for(lock, stopCheckInterval, ready)) {
        if (control) {
            // The checkpoint may block for a whole pause and locks this mutex itself through
            // setPaused; workers also need it to file outcomes.
            lock.unlock();
            checkpoint(*control);
            lock.lock();
        }
    }
    auto found = s.done.find(position);
    HashOutcome outcome = std::move(found->second);
    // Erased once taken, so a second take of the same position would find nothing and keep
    // waiting.
    s.done.erase(found);
    return outcome;
}

void HashingPool::checkpoint(CopyRunController& control) {
    if (!control.isPaused()) {
        control.checkpoint(false);
        return;
    }
    const auto setPaused = [this](bool paused) {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->paused = paused;
        }
        shared_->queued.notify_all();
    };
    setPaused(true);
    try {
        control.checkpoint(false);
    } catch (...) {
        // Without this, jobs would stay held in checkStop after the error has left here.
        setPaused(false);
        throw;
    }
    setPaused(false);
}

void HashingPool::work(const std::shared_ptr<Shared>& shared, std::size_t index) noexcept {
    Shared& s = *shared;
    std::unique_ptr<Worker> worker;
    for (;;) {
        std::pair<std::size_t, Job> next;
        {
            std::unique_lock lock(s.mutex);
            s.queued.wait(lock, [&] { return s.stopping || !s.queue.empty(); });
            if (s.stopping) {
                return;
            }
            next = std::move(s.queue.front());
            s.queue.pop_front();
            // Set under the lock that pops the job, so stop finds the job either queued or in a
            // busy worker.
            s.busy[index] = true;
        }
        HashOutcome outcome;
        try {
            // Built inside the try, so a failure becomes this job's outcome and the next job tries
            // again.
            if (!worker) {
                worker.reset(new Worker(s.algorithm, s.chunkBytes, s));
            }
            worker->digest().reset();
            outcome = next.second(*worker);
        } catch (...) {
            outcome = {{}, CopyError::fromCurrentException()};
        }
        // The job's captures (a file's bytes, say) go before the outcome is handed over.
        next.second = nullptr;
        {
            std::lock_guard lock(s.mutex);
            s.busy[index] = false;
            if (s.stopping) {
                return;
            }
            // Jobs may finish out of order: if job 1 ends before job 0, its outcome stays under
            // key 1 until take(1).
            s.done.emplace(next.first, std::move(outcome));
        }
        s.finished.notify_all();
    }
}

} // namespace brimvale
