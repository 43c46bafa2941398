/*
 * Worker threads take jobs from the front of a shared deque while submit adds them at the back.
 * One mutex guards the deque and the stopping flag, and it is released before a task or a dropped
 * handler runs.
 */
#include "preview/BoundedWorkQueue.h"

#include <algorithm>
#include <pthread.h>
#include <utility>

namespace brimvale {

BoundedWorkQueue::BoundedWorkQueue(std::string label, int threads, std::size_t capacity)
    : label_(std::move(label)), capacity_(std::max<std::size_t>(capacity, 1)) {
    // Zero or negative counts still give one thread, and a capacity of 0 becomes 1.
    const int count = std::max(threads, 1);
    threads_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        threads_.emplace_back([this] { work(); });
        // Thread names hold at most 15 bytes.
        pthread_setname_np(threads_.back().native_handle(), label_.substr(0, 15).c_str());
    }
}

BoundedWorkQueue::~BoundedWorkQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    for (auto& thread : threads_) {
        thread.join();
    }
}

void BoundedWorkQueue::submit(Task run, Task dropped) {
    if (!run) {
        return;
    }
    // Declared outside the lock so that the handler runs unlocked and may itself call submit.
    Job pushedOut;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        // Running jobs do not count: with capacity 1, A running and B waiting, submitting C drops
        // B.
        if (jobs_.size() >= capacity_) {
            pushedOut = std::move(jobs_.front());
            jobs_.pop_front();
        }
        jobs_.push_back(Job{std::move(run), std::move(dropped)});
    }
    wake_.notify_one();
    if (pushedOut.dropped) {
        pushedOut.dropped();
    }
}

std::size_t BoundedWorkQueue::waiting() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

void BoundedWorkQueue::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            // The condition is tested under the lock, so neither an early notification nor a
            // spurious wake-up misleads the worker.
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job.run();
        } catch (...) {
            // A task reports its failures as values; anything thrown anyway must not end the thread.
        }
    }
}

} // namespace brimvale
