/*
 * Runs tasks on a fixed set of threads that share one locked state block with the queue object. A
 * submitted task waits in a deque until a thread in work() takes it, and it runs with the lock
 * released. Ending the queue sets a flag that idle threads see at once and busy ones after their
 * current task, then joins them all or, past the deadline, lets them go.
 */
#include "model/BoundedWorkQueue.h"

#include "model/StopGrace.h"
#include "platform/StopGrace.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <utility>

namespace brimvale {

// Owned jointly with the threads, so a thread left behind never outlives what it reads.
struct BoundedWorkQueue::Shared {
    struct Job {
        Task run;
        Task dropped;
    };
    explicit Shared(std::size_t capacity) : capacity(capacity) {}

    const std::size_t capacity;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::deque<Job> jobs;
    bool stopping = false;
    // Threads that have left the loop in work(), counted under the mutex. When it equals the
    // number of threads, joining cannot block for long.
    std::size_t finished = 0;
};

BoundedWorkQueue::BoundedWorkQueue(std::string label, int threads, std::size_t capacity)
    : label_(std::move(label)), shared_(std::make_shared<Shared>(std::max<std::size_t>(capacity, 1))) {
    const int count = std::max(threads, 1);
    threads_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The thread gets its own copy of the shared pointer and no pointer to the queue, which
        // may be gone before the thread is.
        threads_.emplace_back([shared = shared_] { work(shared); });
        // Thread names hold at most 15 bytes.
        pthread_setname_np(threads_.back().native_handle(), label_.substr(0, 15).c_str());
    }
}

BoundedWorkQueue::~BoundedWorkQueue() {
    endBy(platform::stopGraceDeadline());
}

bool BoundedWorkQueue::endBy(std::chrono::steady_clock::time_point deadline) {
    if (threads_.empty()) {
        return true;
    }
    bool finished = false;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->stopping = true;
        shared_->jobs.clear();
        shared_->wake.notify_all();
        finished =
            shared_->ended.wait_until(lock, deadline, [&] { return shared_->finished == threads_.size(); });
    }
    for (auto& thread : threads_) {
        if (finished) {
            thread.join();
        } else {
            // Those already ended have nothing left to wait for; the rest end alone.
            thread.detach();
            platform::noteThreadLeftBehind();
        }
    }
    threads_.clear();
    return finished;
}

void BoundedWorkQueue::submit(Task run, Task dropped) {
    if (!run) {
        return;
    }
    // Filled under the lock but called and destroyed after it, so a dropped handler may itself
    // call submit or waiting without a deadlock.
    Shared::Job pushedOut;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stopping) {
            return;
        }
        // With capacity 2 and A and B waiting, submitting C moves A out and leaves B, C. The
        // constructor raises a capacity of 0 to 1, so front() always has an element here.
        if (shared_->jobs.size() >= shared_->capacity) {
            pushedOut = std::move(shared_->jobs.front());
            shared_->jobs.pop_front();
        }
        shared_->jobs.push_back(Shared::Job{std::move(run), std::move(dropped)});
    }
    shared_->wake.notify_one();
    if (pushedOut.dropped) {
        pushedOut.dropped();
    }
}

std::size_t BoundedWorkQueue::waiting() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->jobs.size();
}

void BoundedWorkQueue::work(const std::shared_ptr<Shared>& shared) {
    for (;;) {
        Shared::Job job;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->stopping || !shared->jobs.empty(); });
            // Checked before taking a job, so stopping wins over waiting work.
            if (shared->stopping) {
                ++shared->finished;
                shared->ended.notify_all();
                return;
            }
            job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
        }
        try {
            job.run();
        } catch (...) {
            // A task reports its failures as values; anything thrown anyway must not end the thread.
        }
    }
}

} // namespace brimvale
