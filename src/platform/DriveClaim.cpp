#include "platform/DriveClaim.h"

#include "platform/MountTable.h"
#include "platform/SystemCallFiles.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <utility>

namespace brimvale::platform {

namespace {

// Every claim alive in the process; `released_` and `threads_` are guarded by the same mutex.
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

// How often a wait for a released claim looks again and asks whether it was stopped.
constexpr std::chrono::milliseconds stopCheckInterval{20};

bool sharesDrive(const std::vector<std::filesystem::path>& some,
                 const std::vector<std::filesystem::path>& others) {
    return std::any_of(some.begin(), some.end(), [&](const std::filesystem::path& drive) {
        return std::find(others.begin(), others.end(), drive) != others.end();
    });
}

} // namespace

DriveClaim::Scope::Scope(std::shared_ptr<DriveClaim> claim)
    : claim_(std::move(claim)), previous_(std::exchange(currentClaim, claim_)), thread_(::gettid()) {
    if (claim_) {
        std::lock_guard lock(registry().mutex);
        claim_->threads_.push_back(thread_);
    }
}

DriveClaim::Scope::~Scope() {
    if (claim_) {
        std::lock_guard lock(registry().mutex);
        auto& threads = claim_->threads_;
        if (const auto found = std::find(threads.begin(), threads.end(), thread_); found != threads.end()) {
            threads.erase(found);
        }
    }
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

std::filesystem::path DriveClaim::firstBusyDrive() const {
    // Copied under the lock: a released claim may go at any moment once its last thread ends.
    struct Released {
        std::vector<std::filesystem::path> drives;
        std::vector<pid_t> threads;
    };
    std::vector<Released> released;
    {
        Registry& all = registry();
        std::lock_guard lock(all.mutex);
        for (const DriveClaim* other : all.claims) {
            if (other != this && other->released_ && sharesDrive(drives_, other->drives_)) {
                released.push_back({other->drives_, other->threads_});
            }
        }
    }
    if (released.empty()) {
        return {};
    }
    const std::vector<MountEntry> mounts = readMountTable();
    for (const Released& claim : released) {
        // Where its threads are stuck, as the kernel tells; none of them inside a call on a file (one
        // is between two calls) counts as every drive of the claim.
        std::vector<std::filesystem::path> stuck;
        for (const pid_t thread : claim.threads) {
            for (const std::filesystem::path& file : filesInSystemCall(thread)) {
                if (const auto mount = findMountFor(mounts, file.lexically_normal())) {
                    stuck.push_back(mount->mountPoint);
                }
            }
        }
        const auto& busy = stuck.empty() ? claim.drives : stuck;
        for (const std::filesystem::path& drive : drives_) {
            if (std::find(busy.begin(), busy.end(), drive) != busy.end()) {
                return drive;
            }
        }
    }
    return {};
}

bool DriveClaim::waitForReleasedClaims(
    const std::function<bool()>& stopped,
    const std::function<void(const std::filesystem::path&)>& waiting) const {
    std::filesystem::path announced;
    for (;;) {
        const std::filesystem::path busy = firstBusyDrive();
        if (busy.empty()) {
            return true;
        }
        if (busy != announced) {
            announced = busy;
            if (waiting) {
                waiting(busy);
            }
        }
        if (stopped && stopped()) {
            return false;
        }
        Registry& all = registry();
        std::unique_lock lock(all.mutex);
        all.changed.wait_for(lock, stopCheckInterval);
    }
}

std::size_t DriveClaim::heldReleasedClaims() {
    Registry& all = registry();
    std::lock_guard lock(all.mutex);
    return static_cast<std::size_t>(std::count_if(all.claims.begin(), all.claims.end(),
                                                  [](const DriveClaim* claim) { return claim->released_; }));
}

} // namespace brimvale::platform
