/*
 * Checks what a queue with one worker and a limit on waiting tasks does when it overflows and when
 * it is destroyed. Both tests first occupy the worker with a task that signals its start, so that
 * what is submitted next has to wait. The vectors, counters and promises the tasks use are
 * declared outside the queue's block and outlive it.
 */
#include "preview/BoundedWorkQueue.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace brimvale {
namespace {

using namespace std::chrono_literals;

TEST(BoundedWorkQueueTest, FullQueuePushesOutItsOldestWaitingTask) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    std::mutex lock;
    std::vector<int> ran;
    std::vector<int> dropped;
    {
        BoundedWorkQueue queue("test", 1, 2);
        queue.submit([&] {
            started.set_value();
            // Bounded, so a fault cannot hang the suite.
            released.wait_for(20s);
        });
        // Until the first task has left the waiting list it would take one of the two places, and
        // different tasks would be pushed out.
        ASSERT_EQ(started.get_future().wait_for(20s), std::future_status::ready);
        for (int i = 1; i <= 4; ++i) {
            queue.submit(
                [&, i] {
                    std::lock_guard guard(lock);
                    ran.push_back(i);
                },
                [&, i] { dropped.push_back(i); });
        }
        EXPECT_EQ(queue.waiting(), 2u);
        // Tasks 3 and 4 push out 1 and 2. The vector is read without the lock, so the drop
        // callbacks must have run by the time submit returns.
        EXPECT_EQ(dropped, (std::vector<int>{1, 2}));
        release.set_value();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // Destruction forgets waiting tasks, so 3 and 4 must have been taken up before the block
        // ends. The destructor then waits for the one still running.
        while (queue.waiting() > 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
    }
    EXPECT_EQ(ran, (std::vector<int>{3, 4}));
}

TEST(BoundedWorkQueueTest, DestructionForgetsWaitingTasksAndFinishesRunningOnes) {
    std::atomic<int> finished = 0;
    std::atomic<int> droppedCount = 0;
    std::promise<void> started;
    {
        BoundedWorkQueue queue("test", 1, 8);
        queue.submit([&] {
            started.set_value();
            std::this_thread::sleep_for(50ms);
            ++finished;
        });
        ASSERT_EQ(started.get_future().wait_for(20s), std::future_status::ready);
        for (int i = 0; i < 3; ++i) {
            queue.submit([&] { ++finished; }, [&] { ++droppedCount; });
        }
    }
    EXPECT_EQ(finished, 1);
    // A task forgotten at destruction gets no drop callback; that is kept for tasks pushed out by
    // newer ones.
    EXPECT_EQ(droppedCount, 0);
}

} // namespace
} // namespace brimvale
