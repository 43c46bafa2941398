#pragma once

#include "platform/DriveClaim.h"

#include <optional>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace brimvale::platform {

// Owns one file descriptor; closes it on destruction. Move-only. It keeps the drive its thread had
// declared when it was made (the drive it was opened on), and declares it again for its close: a close
// that flushes to a drive which hangs counts as that drive, on whatever thread it happens.
class UniqueFd final {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd), drive_(DriveClaim::declaredDevice()) {}
    UniqueFd(UniqueFd&& other) noexcept : drive_(other.drive_) { fd_ = other.release(); }
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            const std::optional<dev_t> drive = other.drive_;
            reset(other.release());
            drive_ = drive;
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }

    // The drive declared when it was made; nullopt outside a run.
    std::optional<dev_t> drive() const noexcept { return drive_; }

    int release() noexcept { return std::exchange(fd_, -1); }

    // Linux releases the descriptor even when close() reports EINTR, so close is never retried.
    void reset(int fd = -1) noexcept {
        const int old = std::exchange(fd_, fd);
        const std::optional<dev_t> oldDrive = std::exchange(drive_, DriveClaim::declaredDevice());
        if (old >= 0) {
            const DriveClaim::Use declared(oldDrive);
            ::close(old);
        }
    }

private:
    int fd_ = -1;
    std::optional<dev_t> drive_;
};

} // namespace brimvale::platform
