#include "engine/HashingPool.h"

#include "engine/CopyError.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>

namespace brimvale {
namespace {

using platform::DigestAlgorithm;
using namespace std::chrono_literals;

const std::string sha256Of_abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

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

// Destroying the pool stops a running job at its next check, never starts the queued ones and joins its
// threads.
TEST(HashingPoolTest, DestructionStopsTheRunningJobAndDropsTheQueuedOnes) {
    std::promise<void> started;
    std::atomic<bool> sawStop{false};
    std::atomic<bool> queuedRan{false};
    {
        HashingPool pool(DigestAlgorithm::md5, 1, 0);
        pool.submit([&](HashingPool::Worker& worker) -> HashOutcome {
            started.set_value();
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            try {
                while (std::chrono::steady_clock::now() < deadline) {
                    worker.checkStop();
                    std::this_thread::yield();
                }
            } catch (const CopyError& error) {
                sawStop = error.isCancelled();
                throw;
            }
            return {};
        });
        pool.submit([&](HashingPool::Worker&) -> HashOutcome {
            queuedRan = true;
            return {};
        });
        ASSERT_EQ(started.get_future().wait_for(30s), std::future_status::ready);
    }
    EXPECT_TRUE(sawStop);
    EXPECT_FALSE(queuedRan);
}

} // namespace
} // namespace brimvale
