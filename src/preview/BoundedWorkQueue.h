#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brimvale {

// A fixed number of threads running queued tasks in submission order, with at most `capacity` tasks
// waiting: a task submitted to a full queue pushes out the oldest waiting one, whose `dropped` handler then
// runs at once on the submitting thread.
class BoundedWorkQueue final {
public:
    using Task = std::function<void()>;

    BoundedWorkQueue(std::string label, int threads, std::size_t capacity);
    // Forgets the waiting tasks (their handlers do not run), lets the running ones finish and joins.
    ~BoundedWorkQueue();
    BoundedWorkQueue(const BoundedWorkQueue&) = delete;
    BoundedWorkQueue& operator=(const BoundedWorkQueue&) = delete;

    void submit(Task run, Task dropped = {});
    std::size_t waiting() const;
    const std::string& label() const { return label_; }

private:
    struct Job {
        Task run;
        Task dropped;
    };
    void work();

    std::string label_;
    std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace brimvale
