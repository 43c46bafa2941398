/*
 * Checks SerialQueue's promises about order, exceptions and shutdown by running real tasks on it.
 * Promises and futures tell the test thread how far a task has got, and closing the inner block
 * destroys the queue at a chosen moment. Results are read after that block, when the queue is
 * gone.
 */
#include "model/SerialQueue.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace brimvale {
namespace {

TEST(SerialQueueTest, RunsTasksOneAtATimeInSubmissionOrderOffTheCallingThread) {
    std::vector<int> order;
    // Counts the tasks that are inside their body. fetch_add returns the value before adding, so
    // anything but 0 means that another task is still in there.
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    std::promise<std::thread::id> worker;
    std::promise<void> done;
    {
        SerialQueue queue("com.mirel.brimvale.test");
        queue.submit([&] { worker.set_value(std::this_thread::get_id()); });
        for (int index = 0; index < 50; ++index) {
            queue.submit([&, index] {
                if (running.fetch_add(1) != 0) {
                    overlapped = true;
                }
                order.push_back(index);
                // Gives another thread the chance to step in while running is 1, so that an
                // overlap would show.
                std::this_thread::yield();
                running.fetch_sub(1);
            });
        }
        queue.submit([&] { throw std::runtime_error("a task that throws must not end the queue"); });
        // Queued behind the throwing task, so its completion proves that the queue outlived the
        // exception.
        queue.submit([&] { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_NE(worker.get_future().get(), std::this_thread::get_id());
    }
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 50u);
    for (int index = 0; index < 50; ++index) {
        EXPECT_EQ(order[static_cast<std::size_t>(index)], index);
    }
}

TEST(SerialQueueTest, DestroyingTheQueueFinishesTheRunningTaskAndDropsTheRest) {
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> finished = 0;
    std::thread releaser;
    {
        SerialQueue queue("com.mirel.brimvale.test");
        queue.submit([&] {
            started.set_value();
            released.wait();
            ++finished;
        });
        // Adding 100 makes a wrong run visible: the final count would be 101 instead of 1.
        queue.submit([&] { finished += 100; });
        started.get_future().wait();
        // The delay lets the block end, and the destructor begin waiting, while the first task is
        // still held.
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            release.set_value();
        });
    }
    releaser.join();
    EXPECT_EQ(finished.load(), 1);
}

// A task stuck in a call that does not return (here: a wait on a promise) keeps no one waiting longer
// than the deadline: the queue ends, the task goes on alone and ends later without the queue.
TEST(SerialQueueTest, EndingWaitsForAStuckTaskOnlyUntilTheDeadline) {
    // The stuck task outlives the queue, so it holds copies of what it uses after waking. It
    // touches started by reference, but before it waits.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> taskFinished = finished->get_future();
    std::promise<void> started;
    std::atomic<bool> laterTaskRan = false;
    {
        SerialQueue queue("com.mirel.brimvale.test");
        queue.submit([&started, released, finished] {
            started.set_value();
            released.wait();
            finished->set_value();
        });
        queue.submit([&laterTaskRan] { laterTaskRan = true; });
        started.get_future().wait();
        const auto before = std::chrono::steady_clock::now();
        // False reports that the task was still running when the deadline passed.
        EXPECT_FALSE(queue.endBy(before + std::chrono::milliseconds(200)));
        const auto took = std::chrono::steady_clock::now() - before;
        EXPECT_GE(took, std::chrono::milliseconds(200));
        EXPECT_LT(took, std::chrono::seconds(20));
    }
    release->set_value();
    EXPECT_EQ(taskFinished.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(laterTaskRan);
}

} // namespace
} // namespace brimvale
