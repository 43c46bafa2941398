#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace brimvale::platform {

// The drives one run works on, held by every thread of that run: its own, and each helper it starts
// (a helper takes the claim of the thread that starts it). A call that hangs on a drive keeps its
// thread, and so the claim, alive; once the run has let go, such a claim marks the drive its stuck
// call is on as busy, and a later run on that drive waits for it instead of sending more calls there.
class DriveClaim final {
public:
    // Holds `claim` as the current thread's claim while this lives.
    class Scope final {
    public:
        explicit Scope(std::shared_ptr<DriveClaim> claim);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<DriveClaim> claim_;
        std::shared_ptr<DriveClaim> previous_;
        pid_t thread_;
    };

    // The mount points holding `paths`, found in the mount table (no call reaches the drives).
    explicit DriveClaim(const std::vector<std::filesystem::path>& paths);
    ~DriveClaim();
    DriveClaim(const DriveClaim&) = delete;
    DriveClaim& operator=(const DriveClaim&) = delete;

    // The claim of the run this thread works for; null outside a run.
    static std::shared_ptr<DriveClaim> current();

    // `work` for a new thread, holding the starting thread's claim until it ends.
    template <typename Work> static auto carriedBy(Work work) {
        return [claim = current(), work = std::move(work)]() mutable {
            const Scope held(claim);
            work();
        };
    }

    // The run has ended or been left behind: whatever still holds the claim is a hung call's thread.
    void release();

    // Waits until no released claim has a stuck call on one of this claim's drives; false as soon as
    // `stopped` says so. `waiting` learns each drive it comes to wait for, as it does.
    bool waitForReleasedClaims(const std::function<bool()>& stopped,
                               const std::function<void(const std::filesystem::path&)>& waiting = {}) const;

    // Released claims still held, in the whole process.
    static std::size_t heldReleasedClaims();

private:
    // The drive of a released claim that a call of this claim would meet; empty when there is none.
    std::filesystem::path firstBusyDrive() const;

    std::vector<std::filesystem::path> drives_;
    bool released_ = false;
    // The threads holding this claim now, each once per scope.
    std::vector<pid_t> threads_;
};

} // namespace brimvale::platform
