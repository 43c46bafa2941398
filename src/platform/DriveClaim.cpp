#include "platform/DriveClaim.h"

#include "platform/MountTable.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace brimvale::platform {

namespace {

// Every claim alive in the process; `released_` is guarded by the same mutex.
struct Registry {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<const DriveClaim*> claims;
};

// Never destroyed: a thread let go of by a stopped run may end after the process began to exit.
Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

thread_local std::shared_ptr<DriveClaim> currentClaim;

// How often a wait for a released claim asks whether it was stopped.
constexpr std::chrono::milliseconds stopCheckInterval{20};

} // namespace

DriveClaim::Scope::Scope(std::shared_ptr<DriveClaim> claim)
    : claim_(std::move(claim)), previous_(std::exchange(currentClaim, claim_)) {}

DriveClaim::Scope::~Scope() {
    currentClaim = std::move(previous_);
}

DriveClaim::DriveClaim(const std::vector<std::filesystem::path>& paths) {
    const std::vector<MountEntry> mounts = readMountTable();
    for (const std::filesystem::path& path : paths) {
        const std::filesystem::path absolute = path.is_absolute() ? path : std::filesystem::absolute(path);
        const std::optional<MountEntry> mount = findMountFor(mounts, absolute.lexically_normal());
        drives_.push_back(mount ? mount->mountPoint : std::filesystem::path("/"));
    }
    Registry& all = registry();
    std::lock_guard lock(all.mutex);
    all.claims.push_back(this);
}

DriveClaim::~DriveClaim() {
    Registry& all = registry();
    {
        std::lock_guard lock(all.mutex);
        std::erase(all.claims, this);
    }
    all.changed.notify_all();
}

std::shared_ptr<DriveClaim> DriveClaim::current() {
    return currentClaim;
}

void DriveClaim::release() {
    Registry& all = registry();
    {
        std::lock_guard lock(all.mutex);
        released_ = true;
    }
    all.changed.notify_all();
}

bool DriveClaim::sharesDriveWith(const DriveClaim& other) const {
    return std::any_of(drives_.begin(), drives_.end(), [&](const std::filesystem::path& drive) {
        return std::find(other.drives_.begin(), other.drives_.end(), drive) != other.drives_.end();
    });
}

bool DriveClaim::waitForReleasedClaims(const std::function<bool()>& stopped) const {
    Registry& all = registry();
    std::unique_lock lock(all.mutex);
    const auto free = [&] {
        return std::none_of(all.claims.begin(), all.claims.end(), [&](const DriveClaim* other) {
            return other != this && other->released_ && sharesDriveWith(*other);
        });
    };
    while (!all.changed.wait_for(lock, stopCheckInterval, free)) {
        lock.unlock();
        const bool stop = stopped && stopped();
        lock.lock();
        if (stop) {
            return free();
        }
    }
    return true;
}

std::size_t DriveClaim::heldReleasedClaims() {
    Registry& all = registry();
    std::lock_guard lock(all.mutex);
    return static_cast<std::size_t>(std::count_if(all.claims.begin(), all.claims.end(),
                                                  [](const DriveClaim* claim) { return claim->released_; }));
}

} // namespace brimvale::platform
