/*
 * Lets the owner of a copy run pause and stop its worker threads, and lets those threads notice a
 * missing drive, through state guarded by one mutex. Workers call checkpoint, which waits while
 * paused, throws after a stop and then tests the required volumes at a limited rate. A volume
 * found gone is recorded, so the owner can read it without a call into a drive.
 */
#include "engine/CopyRunController.h"

#include "engine/CopyError.h"
#include "platform/DriveClaim.h"

#include <utility>

namespace brimvale {

namespace {
constexpr auto volumeCheckInterval = std::chrono::milliseconds(250);

// Asking whether a volume is there reaches its drive: the asking thread says which drive it is.
CopyRunController::AvailabilityTest declaringTheDrive(CopyRunController::AvailabilityTest test) {
    return [test = std::move(test)](const CopyVolumeIdentity& volume) {
        // This has to be a named local: it then lasts until the test has returned, whereas an
        // unnamed temporary would end before the test starts.
        const platform::DriveClaim::Use onVolume(volume.url);
        return test(volume);
    };
}
} // namespace

CopyRunController::CopyRunController(Clock clock, AvailabilityTest isAvailable)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      isAvailable_(declaringTheDrive(isAvailable ? std::move(isAvailable)
                                                 : AvailabilityTest([](const CopyVolumeIdentity& volume) {
                                                       return volume.isAvailable();
                                                   }))) {}

void CopyRunController::pause() {
    std::lock_guard lock(mutex_);
    isPaused_ = true;
}

void CopyRunController::resume() {
    std::lock_guard lock(mutex_);
    isPaused_ = false;
    condition_.notify_all();
}

void CopyRunController::requestStop() {
    std::lock_guard lock(mutex_);
    isPaused_ = false;
    isStopRequested_ = true;
    condition_.notify_all();
}

void CopyRunController::setRequiredVolumes(std::vector<CopyVolumeIdentity> volumes) {
    std::lock_guard lock(mutex_);
    requiredVolumes_ = std::move(volumes);
    lastVolumeCheck_.reset();
}

void CopyRunController::checkpoint(bool forceVolumeCheck) {
    std::vector<CopyVolumeIdentity> toCheck;
    {
        std::unique_lock lock(mutex_);
        // The stop flag ends the wait by itself, so a pause that comes after the stop cannot hold
        // a worker back.
        condition_.wait(lock, [this] { return !isPaused_ || isStopRequested_; });
        if (isStopRequested_) {
            throw CopyError(SecureCopyError::cancelled());
        }
        const auto now = clock_();
        if (forceVolumeCheck || !lastVolumeCheck_ || now - *lastVolumeCheck_ > volumeCheckInterval) {
            toCheck = requiredVolumes_;
            // The time is set before the volumes are tested, so other workers arriving meanwhile
            // skip the test instead of repeating it. The comparison is strict: exactly 250 ms
            // after the last check, an unforced call still skips.
            lastVolumeCheck_ = now;
        }
    }
    // Drive queries can hang on a failing device, so they run without the lock.
    for (const auto& volume : toCheck) {
        if (!isAvailable_(volume)) {
            foundUnavailable(volume);
            throw CopyError(SecureCopyError::driveDisconnected(volume.url));
        }
    }
}

std::optional<CopyVolumeIdentity> CopyRunController::unavailableVolume() const {
    std::vector<CopyVolumeIdentity> volumes;
    {
        std::lock_guard lock(mutex_);
        volumes = requiredVolumes_;
    }
    for (const auto& volume : volumes) {
        if (!isAvailable_(volume)) {
            foundUnavailable(volume);
            return volume;
        }
    }
    return std::nullopt;
}

std::optional<CopyVolumeIdentity> CopyRunController::lastFoundUnavailable() const {
    std::lock_guard lock(mutex_);
    return lastFoundUnavailable_;
}

// Takes the mutex itself, so callers must have released it first; std::mutex cannot be locked
// twice by one thread.
void CopyRunController::foundUnavailable(const CopyVolumeIdentity& volume) const {
    std::lock_guard lock(mutex_);
    lastFoundUnavailable_ = volume;
}

bool CopyRunController::isPaused() const {
    std::lock_guard lock(mutex_);
    return isPaused_;
}

bool CopyRunController::isStopRequested() const {
    std::lock_guard lock(mutex_);
    return isStopRequested_;
}

} // namespace brimvale
