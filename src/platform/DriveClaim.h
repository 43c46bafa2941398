#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace brimvale::platform {

// Which drive of a run a call goes to: the source, or the destination the calling thread copies to.
enum class DriveSide { source, destination };

// The drives one run works on, held by every thread of that run and each helper it starts. Each call
// into a drive is declared first (a Use): the source-file functions and DirectoryHandle declare their
// side, a UniqueFd the drive it was opened on for its close, other code its side around the call only.
// A call that hangs keeps its thread, claim and declaration alive; once the run has let go, that thread
// marks the device it declared as busy, and a later run that needs that device waits instead of sending
// more calls there. A thread declaring nothing (an idle one) keeps no drive busy.
class DriveClaim final {
public:
    // One side of the run as resolved when it starts: its root with every link followed, the device
    // holding it and that device's mount point (for messages).
    struct Side {
        std::filesystem::path root;
        dev_t device = 0;
        std::filesystem::path mountPoint;
    };

    // One thread's hold on the claim and what it has declared.
    struct Holding {
        DriveClaim* claim = nullptr;
        // The destination this thread copies to, by index.
        std::size_t destination = 0;
        // How many of `devices` are declared: none, one, or two for a call that spans two drives.
        std::atomic<int> declared{0};
        std::array<std::atomic<dev_t>, 2> devices{};
    };

    // Holds `claim` as the current thread's claim while this lives; the thread copies to destination
    // `destination` of the run.
    class Scope final {
    public:
        explicit Scope(std::shared_ptr<DriveClaim> claim, std::size_t destination = 0);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<DriveClaim> claim_;
        Holding holding_;
        Holding* previousHolding_;
        std::shared_ptr<DriveClaim> previous_;
    };

    // Declares, while this lives, the device the current thread's calls go to; the previous declaration
    // comes back after. Does nothing on a thread outside a run, or for a side the run has not resolved.
    class Use final {
    public:
        explicit Use(DriveSide side) noexcept;
        explicit Use(std::optional<dev_t> device) noexcept;
        // The device of one of the run's sides whose mount point is `volumeRoot`.
        explicit Use(const std::filesystem::path& volumeRoot) noexcept;
        // One call that reads the source and writes the destination in the kernel.
        Use(DriveSide first, DriveSide second) noexcept;
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        Use(std::optional<dev_t> first, std::optional<dev_t> second) noexcept;

        Holding* holding_;
        int previousDeclared_ = 0;
        std::array<dev_t, 2> previousDevices_{};
    };

    // `source` and `destinations` as the run was given them; nothing is looked at yet.
    DriveClaim(std::filesystem::path source, std::vector<std::filesystem::path> destinations);
    ~DriveClaim();
    DriveClaim(const DriveClaim&) = delete;
    DriveClaim& operator=(const DriveClaim&) = delete;

    // The claim of the run this thread works for; null outside a run.
    static std::shared_ptr<DriveClaim> current();
    // The device the current thread has declared (the first of two); nullopt when none.
    static std::optional<dev_t> declaredDevice() noexcept;

    // `work` for a new thread, holding the starting thread's claim (and destination) until it ends.
    template <typename Work> static auto carriedBy(Work work) {
        return [claim = current(), destination = currentDestination(), work = std::move(work)]() mutable {
            const Scope held(claim, destination);
            work();
        };
    }

    // Resolves each side through its links, on the calling thread, which must hold this claim. Before
    // each look-up on a device and once all are resolved, waits while a released claim's thread is
    // stuck on a device it needs; false as soon as `stopped` says so. `waiting` learns the mount point
    // of each drive it comes to wait for, as it does.
    bool resolveSides(const std::function<bool()>& stopped,
                      const std::function<void(const std::filesystem::path&)>& waiting = {});

    // The sides as resolved: the source first, then each destination.
    const std::vector<Side>& sides() const { return sides_; }

    // The run has ended or been left behind: whatever still holds the claim is a hung call's thread.
    void release();

    // Released claims still held, in the whole process.
    static std::size_t heldReleasedClaims();

private:
    static std::size_t currentDestination();
    // The device of `side` for the current thread's run; nullopt outside a run or before it resolved.
    static std::optional<dev_t> sideDevice(DriveSide side) noexcept;
    static std::optional<dev_t> volumeDevice(const std::filesystem::path& volumeRoot) noexcept;
    // Whether a thread of another, released claim is inside a call it declared on `device`.
    bool isBusy(dev_t device) const;
    // Waits while `device` is busy; false once `stopped`.
    bool waitWhileBusy(dev_t device, const std::filesystem::path& drive, const std::function<bool()>& stopped,
                       const std::function<void(const std::filesystem::path&)>& waiting,
                       std::filesystem::path& announced) const;
    std::optional<Side> resolve(const std::filesystem::path& path, const std::function<bool()>& stopped,
                                const std::function<void(const std::filesystem::path&)>& waiting,
                                std::filesystem::path& announced, bool written) const;

    const std::filesystem::path source_;
    const std::vector<std::filesystem::path> destinations_;
    // Written once by resolveSides before the run makes any other call; read by its own threads only.
    std::vector<Side> sides_;
    bool released_ = false;
    // The holdings of the threads holding this claim now; guarded by the registry's mutex.
    std::vector<const Holding*> holdings_;
};

} // namespace brimvale::platform
