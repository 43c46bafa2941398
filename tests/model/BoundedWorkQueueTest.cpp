#include "model/BoundedWorkQueue.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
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
        EXPECT_EQ(dropped, (std::vector<int>{1, 2}));
        release.set_value();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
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
    EXPECT_EQ(droppedCount, 0);
}

// Ending while one of several threads is stuck in a call that does not return (here: a wait on a promise)
// keeps no one waiting past the deadline; a thread that finished its task meanwhile is no reason to wait.
// The stuck task goes on alone and ends later without the queue.
TEST(BoundedWorkQueueTest, EndingWaitsForAStuckTaskOnlyUntilTheDeadline) {
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> taskFinished = finished->get_future();
    std::promise<void> started;
    std::atomic<int> laterTasksRan = 0;
    {
        BoundedWorkQueue queue("test", 3, 8);
        queue.submit([&started, released, finished] {
            started.set_value();
            released.wait();
            finished->set_value();
        });
        ASSERT_EQ(started.get_future().wait_for(20s), std::future_status::ready);
        const auto before = std::chrono::steady_clock::now();
        EXPECT_FALSE(queue.endBy(before + 200ms));
        const auto took = std::chrono::steady_clock::now() - before;
        EXPECT_GE(took, 200ms);
        EXPECT_LT(took, 20s);
        // An ended queue takes no more work, and ending it again returns at once.
        queue.submit([&laterTasksRan] { ++laterTasksRan; });
        EXPECT_TRUE(queue.endBy(before));
    }
    release->set_value();
    EXPECT_EQ(taskFinished.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(laterTasksRan.load(), 0);
}

// With nothing stuck, ending joins every thread well before the deadline.
TEST(BoundedWorkQueueTest, EndingWithNothingStuckJoinsAtOnce) {
    BoundedWorkQueue queue("test", 3, 8);
    std::promise<void> ran;
    queue.submit([&ran] { ran.set_value(); });
    ASSERT_EQ(ran.get_future().wait_for(20s), std::future_status::ready);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(queue.endBy(before + 60s));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 20s);
}

} // namespace
} // namespace brimvale
