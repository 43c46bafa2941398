#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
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
    static constexpr std::size_t unbounded = static_cast<std::size_t>(-1);

    BoundedWorkQueue(std::string label, int threads, std::size_t capacity);
    // Ends the queue with the grace time of a stop from now (see endBy).
    ~BoundedWorkQueue();
    BoundedWorkQueue(const BoundedWorkQueue&) = delete;
    BoundedWorkQueue& operator=(const BoundedWorkQueue&) = delete;

    void submit(Task run, Task dropped = {});
    std::size_t waiting() const;
    const std::string& label() const { return label_; }

    // Forgets the waiting tasks (their handlers do not run) and waits until `deadline` for the running
    // ones. A task still running then (stuck in a call on a drive that hangs) is left to end alone on its
    // thread, which touches nothing of this queue. True when every thread ended and was joined. Later
    // calls return at once.
    bool endBy(std::chrono::steady_clock::time_point deadline);

private:
    struct Shared;
    static void work(const std::shared_ptr<Shared>& shared);

    std::string label_;
    std::shared_ptr<Shared> shared_;
    std::vector<std::thread> threads_;
};

} // namespace brimvale
