#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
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
    // Drops the tasks not started yet, lets the running one finish and joins the thread.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void submit(Task task);
    // Valid only while this queue lives.
    Executor executor();
    const std::string& label() const { return label_; }

private:
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace brimvale
