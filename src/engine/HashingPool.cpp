#include "engine/HashingPool.h"

#include <memory>

namespace brimvale {

void HashingPool::Worker::checkStop() const {
    if (stopping_.load(std::memory_order_relaxed)) {
        throw CopyError(SecureCopyError::cancelled());
    }
}

HashingPool::HashingPool(platform::DigestAlgorithm algorithm, std::size_t workers, std::size_t chunkBytes)
    : algorithm_(algorithm), chunkBytes_(chunkBytes) {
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

HashingPool::~HashingPool() {
    stop();
}

std::size_t HashingPool::submit(Job job) {
    std::size_t position = 0;
    {
        std::lock_guard lock(mutex_);
        position = submitted_++;
        queue_.emplace_back(position, std::move(job));
    }
    queued_.notify_one();
    return position;
}

HashOutcome HashingPool::take(std::size_t position) {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return done_.contains(position); });
    auto found = done_.find(position);
    HashOutcome outcome = std::move(found->second);
    done_.erase(found);
    return outcome;
}

void HashingPool::stop() noexcept {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    abort_.store(true);
    queued_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
    threads_.clear();
}

void HashingPool::work() noexcept {
    std::unique_ptr<Worker> worker;
    for (;;) {
        std::pair<std::size_t, Job> next;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        HashOutcome outcome;
        try {
            if (!worker) {
                worker.reset(new Worker(algorithm_, chunkBytes_, abort_));
            }
            worker->digest().reset();
            outcome = next.second(*worker);
        } catch (...) {
            outcome = {{}, CopyError::fromCurrentException()};
        }
        // The job's captures (a file's bytes, say) go before the outcome is handed over.
        next.second = nullptr;
        {
            std::lock_guard lock(mutex_);
            done_.emplace(next.first, std::move(outcome));
        }
        finished_.notify_all();
    }
}

} // namespace brimvale
