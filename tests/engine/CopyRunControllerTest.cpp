/*
 * Exercises CopyRunController, above all its checkpoint, where a run waits while paused, throws
 * once stopped and has its required volumes examined. Waiting is tested by running checkpoints on
 * other threads and watching their futures with time limits. Volume checks are tested by passing
 * the constructor a clock and an availability function that the test controls. Errors thrown by a
 * checkpoint are turned into optional CopyError values, so a checkpoint that passed yields
 * nullopt.
 */
#include "engine/CopyRunController.h"

#include "engine/CopyError.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brimvale {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// An upper bound that a passing test does not use up, since each wait ends as soon as its future
// is ready.
constexpr auto generousTimeout = 10s;
// A passing test waits this out in full, so it adds directly to the running time.
constexpr auto stillBlocked = 100ms;

// Runs one checkpoint on another thread; the future yields the error it threw, if any.
std::future<std::optional<CopyError>> checkpointOnThread(CopyRunController& controller) {
    // The async policy is needed: a deferred task would not start until get(), and wait_for would
    // report deferred instead of timeout. The controller is captured by reference and must outlive
    // the task. The future's destructor waits for the task, so declare the future after the
    // controller.
    return std::async(std::launch::async, [&controller]() -> std::optional<CopyError> {
        try {
            controller.checkpoint(false);
            return std::nullopt;
        } catch (...) {
            return CopyError::fromCurrentException();
        }
    });
}

// Runs on the caller's thread, so calling it on a controller that is paused but not stopped would
// block the test itself.
std::optional<CopyError> checkpointError(CopyRunController& controller, bool force = false) {
    try {
        controller.checkpoint(force);
        return std::nullopt;
    } catch (...) {
        return CopyError::fromCurrentException();
    }
}

// Leaves UUID and remount URL empty; the injected availability functions look at the path at most.
CopyVolumeIdentity volume(const char* path) {
    return CopyVolumeIdentity{path, std::nullopt, std::nullopt};
}

TEST(CopyRunControllerTest, PausedCheckpointWaitsUntilResume) {
    CopyRunController controller;
    controller.pause();
    auto waiting = checkpointOnThread(controller);
    // Here the timeout is the wanted outcome: the checkpoint has not returned.
    EXPECT_EQ(waiting.wait_for(stillBlocked), std::future_status::timeout) << "a paused run must wait";
    controller.resume();
    ASSERT_EQ(waiting.wait_for(generousTimeout), std::future_status::ready) << "resume must wake the run";
    EXPECT_EQ(waiting.get(), std::nullopt);
}

TEST(CopyRunControllerTest, StopWakesEveryPausedRunWithCancelled) {
    CopyRunController controller;
    controller.pause();
    auto first = checkpointOnThread(controller);
    // With two runs waiting, a stop that woke just one would leave the other future unready in the
    // loop below.
    auto second = checkpointOnThread(controller);
    EXPECT_EQ(first.wait_for(stillBlocked), std::future_status::timeout);
    controller.requestStop();
    // Futures cannot be copied into an initializer list, hence the pointers.
    for (auto* waiting : {&first, &second}) {
        ASSERT_EQ(waiting->wait_for(generousTimeout), std::future_status::ready);
        const auto error = waiting->get();
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(error->isCancelled()) << error->description();
    }
}

TEST(CopyRunControllerTest, PausedAndStoppedThrowsWithoutWaitingForResume) {
    CopyRunController controller;
    controller.pause();
    controller.requestStop();
    auto run = checkpointOnThread(controller);
    ASSERT_EQ(run.wait_for(generousTimeout), std::future_status::ready);
    const auto error = run.get();
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->isCancelled());
}

TEST(CopyRunControllerTest, StopIsFinal) {
    CopyRunController controller;
    EXPECT_EQ(checkpointError(controller), std::nullopt);
    controller.requestStop();
    controller.resume();
    for (int i = 0; i < 3; ++i) {
        // Forces the checkpoint for i = 0 and 2 but not for 1, so both kinds must throw, and
        // throwing once must not use up the stop.
        const auto error = checkpointError(controller, i % 2 == 0);
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(error->isCancelled());
    }
    EXPECT_TRUE(controller.isStopRequested());
    // A stop does not count as a pause.
    EXPECT_FALSE(controller.isPaused());
}

// A controller on a hand-driven clock that counts volume examinations.
struct CountingController {
    Clock::time_point now = Clock::time_point(1000h);
    std::atomic<int> examined{0};
    std::atomic<bool> available{true};
    // Both functions hold this, so the fixture must stay where it was built; its atomic members
    // already rule out copying and moving.
    CopyRunController controller{[this] { return now; },
                                 [this](const CopyVolumeIdentity&) {
                                     // Counts volumes, not checkpoints: one checkpoint over two
                                     // volumes adds 2.
                                     ++examined;
                                     return available.load();
                                 }};
};

TEST(CopyRunControllerTest, UnforcedVolumeChecksAreRateLimited) {
    struct Step {
        std::chrono::milliseconds advance;
        bool force;
        bool examines;
    };
    // Each advance is relative to the step before, so the steps fall at 0, 100, 250, 251, 251,
    // 251, 451 and 502 ms. The check at 0 blocks unforced ones up to and including 250. The last
    // forced check, at 251, restarts the interval: 451 is 200 ms later and skipped, 502 is 251 ms
    // later and examined.
    const std::vector<Step> steps{
        {0ms, false, true},    // never checked before
        {100ms, false, false}, // 0.1 s later
        {150ms, false, false}, // exactly 0.25 s after the check: not more than
        {1ms, false, true},    // 0.251 s
        {0ms, true, true},     // forced, at once
        {0ms, true, true},     // forced again
        {200ms, false, false}, // measured from the forced check
        {51ms, false, true},
    };
    CountingController fixture;
    fixture.controller.setRequiredVolumes({volume("/media/a")});
    int expected = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        fixture.now += steps[i].advance;
        fixture.controller.checkpoint(steps[i].force);
        expected += steps[i].examines ? 1 : 0;
        EXPECT_EQ(fixture.examined.load(), expected) << "step " << i;
    }
}

TEST(CopyRunControllerTest, NewRequiredVolumesAreExaminedAtTheNextCheckpoint) {
    CountingController fixture;
    fixture.controller.setRequiredVolumes({volume("/media/a")});
    fixture.controller.checkpoint(false);
    EXPECT_EQ(fixture.examined.load(), 1);
    // The clock has not moved since the last check, so an unforced checkpoint would be skipped if
    // setting volumes did not lift the rate limit. Both volumes are examined, the known one again:
    // 1 + 2 = 3.
    fixture.controller.setRequiredVolumes({volume("/media/a"), volume("/media/b")});
    fixture.controller.checkpoint(false);
    EXPECT_EQ(fixture.examined.load(), 3);
}

TEST(CopyRunControllerTest, MissingVolumeThrowsDriveDisconnectedForTheFirstOneMissing) {
    std::vector<std::string> examinedPaths;
    CopyRunController controller({}, [&](const CopyVolumeIdentity& identity) {
        examinedPaths.push_back(identity.url.string());
        // Two volumes are missing, so the test can tell the first one from the last.
        return identity.url != "/media/b" && identity.url != "/media/c";
    });
    controller.setRequiredVolumes({volume("/media/a"), volume("/media/b"), volume("/media/c")});
    const auto error = checkpointError(controller, true);
    ASSERT_TRUE(error.has_value());
    ASSERT_TRUE(error->isDriveDisconnected());
    EXPECT_EQ(error->secureCopyError()->url, std::filesystem::path("/media/b"));
    // The third path is absent because examination ends at the first missing volume. This
    // comparison must come before unavailableVolume(), which calls the same function and would add
    // more paths.
    EXPECT_EQ(examinedPaths, (std::vector<std::string>{"/media/a", "/media/b"}));

    const auto missing = controller.unavailableVolume();
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->url, std::filesystem::path("/media/b"));
}

TEST(CopyRunControllerTest, StopWinsOverAMissingVolume) {
    CountingController fixture;
    fixture.available = false;
    fixture.controller.setRequiredVolumes({volume("/media/a")});
    fixture.controller.requestStop();
    const auto error = checkpointError(fixture.controller, true);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->isCancelled());
    // The checkpoint was forced and the volume missing, so a count of 0 shows that the stop is
    // tested before the volumes.
    EXPECT_EQ(fixture.examined.load(), 0);
}

TEST(CopyRunControllerTest, UnavailableVolumeIsNoneWhenAllAreThere) {
    CountingController fixture;
    // With no volumes required there is nothing to examine, so this call adds nothing to the count
    // of 2 below.
    EXPECT_EQ(fixture.controller.unavailableVolume(), std::nullopt);
    fixture.controller.setRequiredVolumes({volume("/media/a"), volume("/media/b")});
    EXPECT_EQ(fixture.controller.unavailableVolume(), std::nullopt);
    EXPECT_EQ(fixture.examined.load(), 2);
}

// A hanging drive query must not block the owner's thread: volumes are examined without the lock.
TEST(CopyRunControllerTest, VolumesAreExaminedWithoutHoldingTheLock) {
    CopyRunController* self = nullptr;
    std::vector<std::thread> owners;
    int ownerCallsCompleted = 0;
    CopyRunController controller({}, [&](const CopyVolumeIdentity&) {
        // Shared with the thread, so the promise still exists if the thread fulfils it after the
        // wait below has given up.
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        owners.emplace_back([self, done] {
            self->pause();
            self->resume();
            done->set_value();
        });
        // If the caller held the lock during the examination, pause() would block until this
        // function returned, and the wait would run out uncounted. Joining the thread here instead
        // would then deadlock.
        if (finished.wait_for(generousTimeout) == std::future_status::ready) {
            ++ownerCallsCompleted;
        }
        return true;
    });
    // Must be set before the first examination, because each owner thread copies the pointer when
    // it is created.
    self = &controller;
    controller.setRequiredVolumes({volume("/media/a")});
    controller.checkpoint(true);
    EXPECT_EQ(controller.unavailableVolume(), std::nullopt);
    // Joined only after the controller's calls have returned. A thread still joinable when the
    // vector is destroyed would end the program.
    for (auto& owner : owners) {
        owner.join();
    }
    // One examination came from the forced checkpoint, the other from unavailableVolume().
    EXPECT_EQ(ownerCallsCompleted, 2);
}

TEST(CopyRunControllerTest, DefaultAvailabilityTestNoticesAVolumeThatIsNotMounted) {
    // Built without functions, so the controller's own availability test runs against the real
    // system.
    CopyRunController controller;
    controller.setRequiredVolumes(
        {CopyVolumeIdentity{"/nonexistent-brimvale-volume", "0000-TEST", std::nullopt}});
    const auto error = checkpointError(controller, true);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->isDriveDisconnected()) << error->description();
}

} // namespace
} // namespace brimvale
