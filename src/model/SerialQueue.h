#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace brimvale {

using Task = std::function<void()>;
// Where background work runs. The model takes one so tests can hold tasks back and force an order.
using Executor = std::function<void(Task)>;

// One worker thread running its tasks one at a time, in the order they were submitted.
class SerialQueue final {
public:
    explicit SerialQueue(std::string label);
    // Ends the queue with the grace time of a stop from now (see endBy).
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void submit(Task task);
    // Valid only while this queue lives.
    Executor executor();
    const std::string& label() const { return label_; }

    // Drops the tasks not started yet and waits until `deadline` for the running one. A task still
    // running then (stuck in a call on a drive that hangs) is left to end alone on its thread, which
    // touches nothing of this queue. True when the thread ended and was joined. Later calls return at once.
    bool endBy(std::chrono::steady_clock::time_point deadline);

private:
    struct Shared;
    static void run(const std::shared_ptr<Shared>& shared);

    std::string label_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace brimvale
