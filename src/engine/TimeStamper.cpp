/*
 * Gives copied files their source times on a detached background thread, once the filesystem
 * holding them has been flushed. A stamper and its thread jointly own one Shared state: start()
 * queues groups in it, run() takes them off one at a time, and wait() hands the first stored
 * failure to the caller. The mutex in that state guards the queue and flags and is released during
 * the slow flush. A process-wide registry holds weak references to these states, so that
 * waitForStampsIn() can find the stampers working on a given root folder.
 */
#include "engine/TimeStamper.h"

#include "engine/CopyRunController.h"
#include "platform/DriveClaim.h"
#include "platform/Interrupted.h"
#include "platform/SystemError.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace brimvale {

void flushAndStamp(const platform::DirectoryHandle& root, const std::vector<StampedFile>& files) {
    const platform::DriveClaim::Use onDestination(platform::DriveSide::destination);
    // Data first, times after: a time that reaches the medium always vouches for data already there.
    root.syncFilesystem();
    for (const StampedFile& file : files) {
        platform::OpenedFile reopened;
        try {
            reopened = root.openForAttributes(file.relative);
        } catch (const platform::SystemError&) {
            // Gone or replaced by something that is not a plain file: it simply keeps no source time,
            // which costs at most a second copy later.
            continue;
        }
        const struct ::stat& status = reopened.status;
        // The size too, as an inode number can be used again for a file put in its place.
        if (status.st_dev != file.device || status.st_ino != file.inode || status.st_size != file.size) {
            continue;
        }
        // The times go through the descriptor whose identity was just checked, so a file swapped
        // in at that path meanwhile is not touched. A failure leaves the function, and the rest of
        // the group stays unstamped.
        platform::checkPosix(
            platform::retryInterrupted([&] { return ::futimens(reopened.fd.get(), file.times); }),
            root.path() / file.relative);
    }
}

struct TimeStamper::Shared {
    explicit Shared(platform::DirectoryHandle root) : root(std::move(root)) {
        // Read once here so that waitForStampsIn() can compare folders without a system call per
        // stamper while it holds the registry's mutex.
        struct ::stat status {};
        if (::fstat(this->root.fd(), &status) == 0) {
            device = status.st_dev;
            inode = status.st_ino;
        }
    }

    const platform::DirectoryHandle root;
    dev_t device = 0;
    ino_t inode = 0;
    std::mutex mutex;
    // Signals both ways: new work or the owner's end to the thread, and a finished group to the
    // waiters. Since both kinds sleep on it, wake-ups use notify_all.
    std::condition_variable changed;
    std::deque<std::vector<StampedFile>> groups;
    // A group taken off `groups` and not finished yet.
    bool stamping = false;
    // The first failure not yet collected by wait(); later ones are dropped while it is set.
    std::optional<CopyError> failure;
    bool ownerGone = false;
};

// Every stamper of the process, so a later run can wait for an earlier one's stamps.
struct TimeStamper::Registry {
    std::mutex mutex;
    // Weak, so the list does not keep a finished stamper's state and directory handle alive.
    std::vector<std::weak_ptr<Shared>> stampers;
};

TimeStamper::Registry& TimeStamper::registry() {
    static Registry instance;
    return instance;
}

TimeStamper::TimeStamper(const platform::DirectoryHandle& root)
    : shared_(std::make_shared<Shared>(root.openDirectory(""))) {
    {
        Registry& all = registry();
        std::lock_guard lock(all.mutex);
        // An entry expires once both the stamper object and its thread have let go of the state;
        // pruning here keeps the list from growing with every run.
        std::erase_if(all.stampers, [](const std::weak_ptr<Shared>& stamper) { return stamper.expired(); });
        all.stampers.push_back(shared_);
    }
    // The thread captures the shared state and not `this`, which may be destroyed while groups are
    // still waiting.
    std::thread(platform::DriveClaim::carriedBy([shared = shared_] { run(shared); })).detach();
}

TimeStamper::~TimeStamper() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->ownerGone = true;
    }
    shared_->changed.notify_all();
}

void TimeStamper::start(std::vector<StampedFile> group) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->groups.push_back(std::move(group));
    }
    shared_->changed.notify_all();
}

void TimeStamper::waitUntilIdle(Shared& shared, std::unique_lock<std::mutex>& lock,
                                CopyRunController* control) {
    const auto done = [&] {
        // An empty queue alone is not idle, as the last group may have been taken off and still be
        // in work.
        return shared.groups.empty() && !shared.stamping;
    };
    while (!shared.changed.wait_for(lock, stopCheckInterval, done)) {
        if (control) {
            // The checkpoint runs unlocked so the thread can record its progress meanwhile. If it
            // throws, the lock is simply left released.
            lock.unlock();
            control->checkpoint(false);
            lock.lock();
        }
    }
}

void TimeStamper::wait(CopyRunController* control) {
    std::unique_lock lock(shared_->mutex);
    waitUntilIdle(*shared_, lock, control);
    if (shared_->failure) {
        CopyError failure = std::move(*shared_->failure);
        shared_->failure.reset();
        throw failure;
    }
}

void TimeStamper::waitForStampsIn(const platform::DirectoryHandle& root, CopyRunController* control) {
    struct ::stat status {};
    {
        const platform::DriveClaim::Use onDestination(platform::DriveSide::destination);
        if (::fstat(root.fd(), &status) != 0) {
            return;
        }
    }
    // Strong references are gathered first and waited on after the registry's mutex is released;
    // otherwise a hanging flush would block the construction of new stampers. Failures found there
    // stay stored for the stamper's own wait().
    std::vector<std::shared_ptr<Shared>> earlier;
    {
        Registry& all = registry();
        std::lock_guard lock(all.mutex);
        for (const auto& stamper : all.stampers) {
            if (auto shared = stamper.lock();
                shared && shared->device == status.st_dev && shared->inode == status.st_ino) {
                earlier.push_back(std::move(shared));
            }
        }
    }
    for (const auto& shared : earlier) {
        std::unique_lock lock(shared->mutex);
        waitUntilIdle(*shared, lock, control);
    }
}

void TimeStamper::run(const std::shared_ptr<Shared>& shared) noexcept {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [&] { return shared->ownerGone || !shared->groups.empty(); });
        // Woken with nothing queued means the owner is gone; while groups remain, they are worked
        // off first.
        if (shared->groups.empty()) {
            return;
        }
        std::vector<StampedFile> group = std::move(shared->groups.front());
        shared->groups.pop_front();
        // Set under the same lock as the removal, so waitUntilIdle() cannot see an empty queue
        // without this flag while a group is in hand.
        shared->stamping = true;
        lock.unlock();
        std::optional<CopyError> failure;
        try {
            flushAndStamp(shared->root, group);
        } catch (...) {
            // Nothing may escape a noexcept function, as that would end the process. The loop goes
            // on with the next group after a failure.
            failure = CopyError::fromCurrentException();
        }
        lock.lock();
        shared->stamping = false;
        if (failure && !shared->failure) {
            shared->failure = std::move(failure);
        }
        shared->changed.notify_all();
    }
}

} // namespace brimvale
