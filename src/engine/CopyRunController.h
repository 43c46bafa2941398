#pragma once

#include "engine/CopyVolumeIdentity.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace brimvale {

// How often a wait for another of the run's threads looks at the run controller for a stop.
inline constexpr std::chrono::milliseconds stopCheckInterval{20};

// Pause, stop and required drives of one job run, shared by the job's owner and its running engines.
// The owner steers it; the engines consult it at checkpoints from their worker threads.
class CopyRunController final {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using AvailabilityTest = std::function<bool(const CopyVolumeIdentity&)>;

    // Empty functions select the steady clock and CopyVolumeIdentity::isAvailable.
    explicit CopyRunController(Clock clock = {}, AvailabilityTest isAvailable = {});

    CopyRunController(const CopyRunController&) = delete;
    CopyRunController& operator=(const CopyRunController&) = delete;

    void pause();
    void resume();
    // Final: a stopped controller stops every later checkpoint, also while paused.
    void requestStop();
    // The next checkpoint examines the new list, whatever the rate limit says.
    void setRequiredVolumes(std::vector<CopyVolumeIdentity> volumes);

    // Waits while paused; throws CopyError holding SecureCopyError::cancelled() when a stop was requested,
    // or SecureCopyError::driveDisconnected(url) for the first required volume that is gone. Unforced
    // calls examine the volumes at most once per 0.25 s.
    void checkpoint(bool forceVolumeCheck = false);

    // The first required volume that is not available now. Examined outside the lock; it calls into the
    // drives, so only the run's own threads ask.
    std::optional<CopyVolumeIdentity> unavailableVolume() const;
    // The volume the run's threads last found gone (by a checkpoint or unavailableVolume), without
    // asking any drive: what the owner may know of the drives while a call on one of them hangs.
    std::optional<CopyVolumeIdentity> lastFoundUnavailable() const;

    bool isPaused() const;
    bool isStopRequested() const;

private:
    void foundUnavailable(const CopyVolumeIdentity& volume) const;

    const Clock clock_;
    const AvailabilityTest isAvailable_;

    mutable std::mutex mutex_;
    std::condition_variable condition_;
    bool isPaused_ = false;
    bool isStopRequested_ = false;
    std::vector<CopyVolumeIdentity> requiredVolumes_;
    mutable std::optional<CopyVolumeIdentity> lastFoundUnavailable_;
    // Empty: never checked, the distant past.
    std::optional<std::chrono::steady_clock::time_point> lastVolumeCheck_;
};

} // namespace brimvale
