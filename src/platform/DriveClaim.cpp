#include "platform/DriveClaim.h"

#include "platform/MountTable.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace brimvale::platform {

namespace {

namespace fs = std::filesystem;

// Every claim alive in the process; `released_` and `holdings_` are guarded by the same mutex.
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
// The holding of the current thread's innermost scope; null outside a run.
thread_local DriveClaim::Holding* currentHolding = nullptr;

// How often a wait for a released claim looks again and asks whether it was stopped.
constexpr std::chrono::milliseconds stopCheckInterval{20};

// As the kernel follows links in one path.
constexpr int maximumLinks = 40;

dev_t deviceOf(const MountEntry& mount) {
    return makedev(mount.major, mount.minor);
}

// How deep stacked mounts are followed down, against a table that stacks a mount on itself.
constexpr int maximumStacking = 8;

// The drive a mount's files live on. An overlay's is the drive of the layer its calls reach: the upper
// folder for a side that is written, else the top lower folder, which a read-only overlay only reads;
// another mount's own device, which is also that of every btrfs subvolume inside it, though their files
// report devices of their own.
dev_t driveBeneath(const MountEntry& mount, const std::vector<MountEntry>& mounts, bool written,
                   int depth = 0) {
    const OverlayLayers layers = overlayLayers(mount);
    const bool writesUpper = written && layers.upper;
    const std::optional<fs::path> layer =
        writesUpper ? layers.upper
                    : (layers.lower.empty() ? std::nullopt : std::optional(layers.lower.front()));
    if (layer && depth < maximumStacking) {
        if (const std::optional<MountEntry> beneath = findMountFor(mounts, *layer)) {
            return driveBeneath(*beneath, mounts, writesUpper, depth + 1);
        }
    }
    return deviceOf(mount);
}

} // namespace

DriveClaim::Scope::Scope(std::shared_ptr<DriveClaim> claim, std::size_t destination)
    : claim_(std::move(claim)), previousHolding_(currentHolding),
      previous_(std::exchange(currentClaim, claim_)) {
    holding_.claim = claim_.get();
    holding_.destination = destination;
    if (claim_) {
        std::lock_guard lock(registry().mutex);
        claim_->holdings_.push_back(&holding_);
    }
    currentHolding = claim_ ? &holding_ : nullptr;
}

DriveClaim::Scope::~Scope() {
    if (claim_) {
        std::lock_guard lock(registry().mutex);
        std::erase(claim_->holdings_, &holding_);
    }
    currentHolding = previousHolding_;
    currentClaim = std::move(previous_);
}

DriveClaim::Use::Use(std::optional<dev_t> first, std::optional<dev_t> second) noexcept
    : holding_(first ? currentHolding : nullptr) {
    if (holding_) {
        previousDeclared_ = holding_->declared.load();
        previousDevices_ = {holding_->devices[0].load(), holding_->devices[1].load()};
        // The devices first: a reader that sees the declaration sees its devices.
        holding_->declared.store(0);
        holding_->devices[0].store(*first);
        holding_->devices[1].store(second.value_or(*first));
        holding_->declared.store(second ? 2 : 1);
    }
}

DriveClaim::Use::Use(std::optional<dev_t> device) noexcept : Use(device, std::nullopt) {}

std::optional<dev_t> DriveClaim::sideDevice(DriveSide side) noexcept {
    if (!currentHolding) {
        return std::nullopt;
    }
    const std::vector<Side>& sides = currentHolding->claim->sides_;
    const std::size_t index = side == DriveSide::source ? 0 : 1 + currentHolding->destination;
    return index < sides.size() ? std::optional(sides[index].device) : std::nullopt;
}

DriveClaim::Use::Use(DriveSide side) noexcept : Use(sideDevice(side), std::nullopt) {}

DriveClaim::Use::Use(DriveSide first, DriveSide second) noexcept
    : Use(sideDevice(first), sideDevice(second)) {}

std::optional<dev_t> DriveClaim::volumeDevice(const fs::path& volumeRoot) noexcept {
    if (!currentHolding) {
        return std::nullopt;
    }
    for (const Side& side : currentHolding->claim->sides_) {
        if (side.mountPoint == volumeRoot) {
            return side.device;
        }
    }
    try {
        // A volume root is a mount point, so the mount table names its device exactly.
        const std::vector<MountEntry> mounts = readMountTable();
        for (const MountEntry& mount : mounts) {
            if (mount.mountPoint == volumeRoot) {
                return driveBeneath(mount, mounts, false);
            }
        }
    } catch (...) {
        // Nothing known to declare.
    }
    return std::nullopt;
}

DriveClaim::Use::Use(const fs::path& volumeRoot) noexcept : Use(volumeDevice(volumeRoot), std::nullopt) {}

DriveClaim::Use::~Use() {
    if (holding_) {
        holding_->declared.store(0);
        holding_->devices[0].store(previousDevices_[0]);
        holding_->devices[1].store(previousDevices_[1]);
        holding_->declared.store(previousDeclared_);
    }
}

DriveClaim::DriveClaim(fs::path source, std::vector<fs::path> destinations)
    : source_(std::move(source)), destinations_(std::move(destinations)) {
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

std::size_t DriveClaim::currentDestination() {
    return currentHolding ? currentHolding->destination : 0;
}

std::optional<dev_t> DriveClaim::declaredDevice() noexcept {
    if (currentHolding && currentHolding->declared.load() > 0) {
        return currentHolding->devices[0].load();
    }
    return std::nullopt;
}

void DriveClaim::release() {
    Registry& all = registry();
    {
        std::lock_guard lock(all.mutex);
        released_ = true;
    }
    all.changed.notify_all();
}

bool DriveClaim::isBusy(dev_t device) const {
    Registry& all = registry();
    std::lock_guard lock(all.mutex);
    for (const DriveClaim* other : all.claims) {
        if (other == this || !other->released_) {
            continue;
        }
        for (const Holding* holding : other->holdings_) {
            const int declared = holding->declared.load();
            for (int index = 0; index < declared; ++index) {
                if (holding->devices[static_cast<std::size_t>(index)].load() == device) {
                    return true;
                }
            }
        }
    }
    return false;
}

bool DriveClaim::waitWhileBusy(dev_t device, const fs::path& drive, const std::function<bool()>& stopped,
                               const std::function<void(const fs::path&)>& waiting,
                               fs::path& announced) const {
    while (isBusy(device)) {
        if (drive != announced) {
            announced = drive;
            if (waiting) {
                waiting(drive);
            }
        }
        if (stopped && stopped()) {
            return false;
        }
        Registry& all = registry();
        std::unique_lock lock(all.mutex);
        all.changed.wait_for(lock, stopCheckInterval);
    }
    return true;
}

// Follows the path one component at a time, as the kernel does, so that each look-up is declared on
// the device it goes to before it is made: the device of the folder it is made in, or of the mount it
// reaches. A part that cannot be looked at lies on the device of what was found above it.
std::optional<DriveClaim::Side> DriveClaim::resolve(const fs::path& path,
                                                    const std::function<bool()>& stopped,
                                                    const std::function<void(const fs::path&)>& waiting,
                                                    fs::path& announced, bool written) const {
    const std::vector<MountEntry> mounts = readMountTable();
    const auto driveOf = [&](const MountEntry& mount) {
        return driveBeneath(mount, mounts, written);
    };
    std::error_code error;
    const fs::path absolute = path.is_absolute() ? path : fs::absolute(path, error);
    const std::optional<MountEntry> rootMount = findMountFor(mounts, "/");
    Side side{"/", rootMount ? driveOf(*rootMount) : 0, "/"};
    const fs::path below = absolute.relative_path();
    std::deque<fs::path> pending(below.begin(), below.end());
    // The root is looked at too: a stat of it is where a run that needs nothing else first hangs.
    pending.emplace_front(".");
    int links = 0;
    while (!pending.empty()) {
        const fs::path part = pending.front();
        pending.pop_front();
        if (part.empty()) {
            continue;
        }
        if (part == "..") {
            side.root = side.root.parent_path();
            if (const auto mount = findMountFor(mounts, side.root)) {
                side.device = driveOf(*mount);
                side.mountPoint = mount->mountPoint;
            }
            continue;
        }
        const fs::path candidate = part == "." ? side.root : side.root / part;
        const std::optional<MountEntry> mount = findMountFor(mounts, candidate);
        const bool reachesMount = mount && mount->mountPoint == candidate;
        const dev_t device = reachesMount ? driveOf(*mount) : side.device;
        const fs::path mountPoint = mount ? mount->mountPoint : side.mountPoint;
        if (!waitWhileBusy(device, mountPoint, stopped, waiting, announced)) {
            return std::nullopt;
        }
        struct ::stat status {};
        std::array<char, PATH_MAX> target{};
        ssize_t targetLength = -1;
        int found = -1;
        {
            const Use declared{std::optional<dev_t>(device)};
            found = ::lstat(candidate.c_str(), &status);
            if (found == 0 && S_ISLNK(status.st_mode) && ++links <= maximumLinks) {
                targetLength = ::readlink(candidate.c_str(), target.data(), target.size());
            }
        }
        if (found != 0 || (S_ISLNK(status.st_mode) && targetLength <= 0)) {
            // Missing or unreadable: whatever the run makes or meets there is on the folder's device.
            fs::path rest = candidate;
            for (; !pending.empty(); pending.pop_front()) {
                rest /= pending.front();
            }
            return Side{rest.lexically_normal(), device, mountPoint};
        }
        if (S_ISLNK(status.st_mode)) {
            const fs::path linked(std::string(target.data(), static_cast<std::size_t>(targetLength)));
            const fs::path linkedRest = linked.relative_path();
            pending.insert(pending.begin(), linkedRest.begin(), linkedRest.end());
            if (linked.is_absolute()) {
                side = {"/", rootMount ? driveOf(*rootMount) : 0, "/"};
            }
            continue;
        }
        // A folder of a stacked mount or a btrfs subvolume reports a device of its own: the drive is the
        // one beneath. A device the table does not know stands for itself.
        const bool onMount = mount && (status.st_dev == deviceOf(*mount) || mount->fsType == "btrfs");
        side = {candidate, onMount ? driveOf(*mount) : status.st_dev, mountPoint};
    }
    return side;
}

bool DriveClaim::resolveSides(const std::function<bool()>& stopped,
                              const std::function<void(const fs::path&)>& waiting) {
    fs::path announced;
    std::vector<fs::path> roots{source_};
    roots.insert(roots.end(), destinations_.begin(), destinations_.end());
    std::vector<Side> sides;
    for (const fs::path& root : roots) {
        // The source is read, every destination written.
        std::optional<Side> side = resolve(root, stopped, waiting, announced, !sides.empty());
        if (!side) {
            return false;
        }
        sides.push_back(std::move(*side));
    }
    sides_ = std::move(sides);
    // A stuck thread of a released claim may have moved on to another of this run's devices meanwhile.
    for (bool settled = false; !settled;) {
        settled = true;
        for (const Side& side : sides_) {
            if (isBusy(side.device)) {
                settled = false;
                if (!waitWhileBusy(side.device, side.mountPoint, stopped, waiting, announced)) {
                    return false;
                }
            }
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
