#include "engine/HashingPool.h"

#include "engine/CopyError.h"
#include "engine/CopyRunController.h"
#include "engine/CopyTestSupport.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace brimvale {
namespace {

using platform::DigestAlgorithm;
using namespace std::chrono_literals;

const std::string sha256Of_abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string md5Of_abc = "900150983cd24fb0d6963f7d28e17f72";

HashOutcome hashText(HashingPool::Worker& worker, const std::string& text) {
    worker.digest().update(text.data(), text.size());
    return {worker.digest().finishHex(), std::nullopt};
}

// A later job that finishes first is still handed back at its own position, and the earlier one at its.
TEST(HashingPoolTest, OutcomesComeBackByPositionWhateverOrderTheyFinishIn) {
    HashingPool pool(DigestAlgorithm::sha256, 2, 0);
    std::promise<void> secondFinished;
    std::shared_future<void> second = secondFinished.get_future().share();
    std::atomic<bool> waitedForSecond{false};
    const auto first = pool.submit([&](HashingPool::Worker& worker) {
        waitedForSecond = second.wait_for(30s) == std::future_status::ready;
        return hashText(worker, "first");
    });
    const auto later = pool.submit([&](HashingPool::Worker& worker) {
        HashOutcome outcome = hashText(worker, "abc");
        secondFinished.set_value();
        return outcome;
    });
    EXPECT_EQ(pool.take(later).checksum, sha256Of_abc);
    const HashOutcome earlier = pool.take(first);
    EXPECT_TRUE(waitedForSecond);
    EXPECT_FALSE(earlier.error);
    EXPECT_EQ(earlier.checksum, "a7937b64b8caa58f03721bb6bacf5c78cb235febe0e70b1b84cd99541461a08e");
}

// Whatever a job throws becomes its outcome, and the next job on that thread starts from an empty digest
// even though the failed one had fed it.
TEST(HashingPoolTest, AThrowingJobBecomesAnErrorOutcomeAndLeavesNothingInTheDigest) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        bool cancelled;
    };
    const Case cases[] = {
        {"copy error", [] { throw CopyError(SecureCopyError::cancelled()); }, true},
        {"other exception", [] { throw std::runtime_error("broken"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HashingPool pool(DigestAlgorithm::sha256, 1, 0);
        const auto failing = pool.submit([&](HashingPool::Worker& worker) -> HashOutcome {
            worker.digest().update("left over", 9);
            c.fail();
            return {};
        });
        const auto next = pool.submit([](HashingPool::Worker& worker) { return hashText(worker, "abc"); });
        const HashOutcome failed = pool.take(failing);
        ASSERT_TRUE(failed.error);
        EXPECT_EQ(failed.error->isCancelled(), c.cancelled);
        EXPECT_TRUE(failed.checksum.empty());
        const HashOutcome hashed = pool.take(next);
        EXPECT_FALSE(hashed.error);
        EXPECT_EQ(hashed.checksum, sha256Of_abc);
    }
}

// Destroying the pool stops a running job at its next check and never starts the queued ones; the running
// job, which owns what it touches, ends by itself and its thread goes.
TEST(HashingPoolTest, DestructionStopsTheRunningJobAndDropsTheQueuedOnes) {
    struct Progress {
        std::promise<void> started;
        std::atomic<bool> sawStop{false};
        std::atomic<bool> queuedRan{false};
    };
    const auto progress = std::make_shared<Progress>();
    const std::size_t threadsBefore = copytest::threadCount();
    {
        HashingPool pool(DigestAlgorithm::md5, 1, 0);
        pool.submit([progress](HashingPool::Worker& worker) -> HashOutcome {
            progress->started.set_value();
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            try {
                while (std::chrono::steady_clock::now() < deadline) {
                    worker.checkStop();
                    std::this_thread::yield();
                }
            } catch (const CopyError& error) {
                progress->sawStop = error.isCancelled();
                throw;
            }
            return {};
        });
        pool.submit([progress](HashingPool::Worker&) -> HashOutcome {
            progress->queuedRan = true;
            return {};
        });
        ASSERT_EQ(progress->started.get_future().wait_for(30s), std::future_status::ready);
    }
    EXPECT_TRUE(copytest::eventually([&] { return progress->sawStop.load(); }));
    EXPECT_FALSE(progress->queuedRan);
    EXPECT_TRUE(copytest::eventually([&] { return copytest::noThreadAdded(threadsBefore); }));
}

// A job stuck in a call that does not return (a read of a dead drive): a stop ends the caller's wait for
// it, the pool goes without waiting for it, and once the call returns the job reaches nothing of its
// owner and its thread ends.
TEST(HashingPoolTest, AStopEndsTheWaitForAStuckJobAndThePoolGoesWithoutIt) {
    struct Stuck {
        std::promise<void> started;
        std::promise<void> release;
        std::atomic<bool> ownerReached{false};
        std::atomic<bool> refusedOwner{false};
    };
    const auto stuck = std::make_shared<Stuck>();
    std::shared_future<void> released = stuck->release.get_future().share();
    const std::size_t threadsBefore = copytest::threadCount();
    // Lets the stuck job go on at the end, whatever happened.
    struct Release {
        std::shared_ptr<Stuck> stuck;
        ~Release() {
            try {
                stuck->release.set_value();
            } catch (const std::future_error&) {
            }
        }
    } releaseAtEnd{stuck};

    CopyRunController controller;
    std::optional<HashingPool> pool;
    pool.emplace(DigestAlgorithm::md5, 2, 0);
    pool->submit([stuck, released](HashingPool::Worker& worker) -> HashOutcome {
        stuck->started.set_value();
        (void)released.wait_for(60s);
        try {
            worker.callOwner([&] { stuck->ownerReached = true; });
        } catch (const CopyError& error) {
            stuck->refusedOwner = error.isCancelled();
            throw;
        }
        return {};
    });
    ASSERT_EQ(stuck->started.get_future().wait_for(30s), std::future_status::ready);

    auto taking = std::async(std::launch::async, [&]() -> std::optional<CopyError> {
        try {
            pool->take(0, &controller);
            return std::nullopt;
        } catch (const CopyError& error) {
            return error;
        }
    });
    controller.requestStop();
    ASSERT_EQ(taking.wait_for(30s), std::future_status::ready) << "the stop did not end the wait";
    const std::optional<CopyError> error = taking.get();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isCancelled()) << error->description();

    auto destroying = std::async(std::launch::async, [&] { pool.reset(); });
    ASSERT_EQ(destroying.wait_for(30s), std::future_status::ready) << "the pool waited for the stuck job";

    stuck->release.set_value();
    EXPECT_TRUE(copytest::eventually([&] { return copytest::noThreadAdded(threadsBefore); }))
        << copytest::threadCount() << " threads, " << threadsBefore << " before";
    EXPECT_TRUE(stuck->refusedOwner);
    EXPECT_FALSE(stuck->ownerReached);
}

// While the owner waits for an outcome and its run is paused, the workers wait at their checks; a resume
// lets them go on, a stop ends the wait with the cancelled error.
TEST(HashingPoolTest, WorkersHoldAtTheirChecksWhileTheOwnersRunIsPaused) {
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stop" : "resume");
        struct Checks {
            std::atomic<int> passed{0};
            std::atomic<bool> finish{false};
        };
        const auto checks = std::make_shared<Checks>();
        CopyRunController controller;
        HashingPool pool(DigestAlgorithm::md5, 1, 0);
        const auto position = pool.submit([checks](HashingPool::Worker& worker) -> HashOutcome {
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (!checks->finish && std::chrono::steady_clock::now() < deadline) {
                worker.checkStop();
                ++checks->passed;
                std::this_thread::sleep_for(1ms);
            }
            return hashText(worker, "abc");
        });
        ASSERT_TRUE(copytest::eventually([&] { return checks->passed > 0; }));
        controller.pause();
        auto taking = std::async(std::launch::async, [&]() -> std::optional<CopyError> {
            try {
                EXPECT_EQ(pool.take(position, &controller).checksum, md5Of_abc);
                return std::nullopt;
            } catch (const CopyError& error) {
                return error;
            }
        });
        // Held: no check passes for a while.
        ASSERT_TRUE(copytest::eventually([&] {
            const int before = checks->passed;
            std::this_thread::sleep_for(100ms);
            return checks->passed == before;
        }));
        const int held = checks->passed;
        EXPECT_EQ(taking.wait_for(200ms), std::future_status::timeout);
        EXPECT_EQ(checks->passed, held);
        if (stop) {
            controller.requestStop();
        } else {
            controller.resume();
            EXPECT_TRUE(copytest::eventually([&] { return checks->passed > held; }));
            checks->finish = true;
        }
        ASSERT_EQ(taking.wait_for(30s), std::future_status::ready);
        const std::optional<CopyError> error = taking.get();
        EXPECT_EQ(error.has_value(), stop);
        if (error) {
            EXPECT_TRUE(error->isCancelled()) << error->description();
        }
    }
}

} // namespace
} // namespace brimvale
