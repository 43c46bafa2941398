#pragma once

#include "model/BoundedWorkQueue.h"

#include <chrono>
#include <functional>
#include <string>
#include <utility>

namespace brimvale {

using Task = std::function<void()>;
// Where background work runs. The model takes one so tests can hold tasks back and force an order.
using Executor = std::function<void(Task)>;

// One worker thread running its tasks one at a time, in the order they were submitted.
class SerialQueue final {
public:
    explicit SerialQueue(std::string label) : queue_(std::move(label), 1, BoundedWorkQueue::unbounded) {}
    // Ends the queue with the grace time of a stop from now (see endBy).
    ~SerialQueue() = default;

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void submit(Task task) { queue_.submit(std::move(task)); }
    // Valid only while this queue lives.
    Executor executor() {
        return [this](Task task) {
            submit(std::move(task));
        };
    }
    const std::string& label() const { return queue_.label(); }

    // Drops the tasks not started yet and waits until `deadline` for the running one. A task still
    // running then (stuck in a call on a drive that hangs) is left to end alone on its thread, which
    // touches nothing of this queue. True when the thread ended and was joined. Later calls return at once.
    bool endBy(std::chrono::steady_clock::time_point deadline) { return queue_.endBy(deadline); }

private:
    BoundedWorkQueue queue_;
};

} // namespace brimvale
