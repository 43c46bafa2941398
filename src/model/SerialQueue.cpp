/*
 * Runs tasks one after another on a single thread. submit() appends to a deque and run() takes
 * from its front, both under the mutex of a shared state block; endBy() sets stopping, drops what
 * is waiting and waits for run() to report that it has finished. Once stopping is set it stays
 * set, so no later task is accepted.
 */
#include "model/SerialQueue.h"

#include "model/StopGrace.h"

#include <utility>

namespace brimvale {

// Owned jointly with the thread, so a thread left behind never outlives what it reads.
struct SerialQueue::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::deque<Task> tasks;
    bool stopping = false;
    bool finished = false;
};

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), shared_(std::make_shared<Shared>()),
      thread_([shared = shared_] { run(shared); }) {}

SerialQueue::~SerialQueue() {
    endBy(std::chrono::steady_clock::now() + stopGrace);
}

bool SerialQueue::endBy(std::chrono::steady_clock::time_point deadline) {
    if (!thread_.joinable()) {
        return true;
    }
    bool finished = false;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->stopping = true;
        shared_->tasks.clear();
        shared_->wake.notify_all();
        finished = shared_->ended.wait_until(lock, deadline, [&] { return shared_->finished; });
    }
    // finished is set as the last act of run(), so the join is short. Otherwise the thread must be
    // detached, since destroying a joinable std::thread ends the program.
    if (finished) {
        thread_.join();
    } else {
        thread_.detach();
    }
    return finished;
}

void SerialQueue::submit(Task task) {
    if (!task) {
        return;
    }
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stopping) {
            return;
        }
        shared_->tasks.push_back(std::move(task));
    }
    shared_->wake.notify_one();
}

Executor SerialQueue::executor() {
    return [this](Task task) {
        submit(std::move(task));
    };
}

void SerialQueue::run(const std::shared_ptr<Shared>& shared) {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->stopping || !shared->tasks.empty(); });
            // Tested before a task is taken, so a stop wins over waiting work.
            if (shared->stopping) {
                shared->finished = true;
                shared->ended.notify_all();
                return;
            }
            task = std::move(shared->tasks.front());
            shared->tasks.pop_front();
        }
        try {
            // Runs without the lock, so a long task does not block submit() or endBy().
            task();
        } catch (...) {
            // A task reports its failures as values; anything thrown anyway must not end the thread.
        }
    }
}

} // namespace brimvale
