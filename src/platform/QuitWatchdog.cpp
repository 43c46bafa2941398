/*
 * Ends the process when a quit takes too long. The first deadline starts a watching thread, which
 * sleeps on the condition variable until the deadline passes, is moved, or the destructor disarms
 * it. One mutex guards the deadline and the disarmed flag, and a change to either is followed by a
 * notify so that the sleeper looks again. On expiry the thread writes a line to stderr, shuts down
 * the process's sockets and exits without running destructors.
 */
#include "platform/QuitWatchdog.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brimvale::platform {

void endProcessNow(int status) {
    // Plain system calls only, no allocation: a stuck thread may hold any lock of the process.
    const int folder = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        alignas(dirent64) char buffer[4096];
        long read = 0;
        while ((read = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer)) > 0) {
            for (long offset = 0; offset < read;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
                offset += entry->d_reclen;
                int descriptor = 0;
                const char* digit = entry->d_name;
                for (; *digit >= '0' && *digit <= '9'; ++digit) {
                    descriptor = descriptor * 10 + (*digit - '0');
                }
                struct stat status {};
                // Takes only names made wholly of digits, so "." and ".." drop out, and passes
                // over the folder's own descriptor, still needed for reading.
                if (*digit == '\0' && digit != entry->d_name && descriptor != folder &&
                    ::fstat(descriptor, &status) == 0 && S_ISSOCK(status.st_mode)) {
                    ::shutdown(descriptor, SHUT_RDWR);
                }
            }
        }
        ::close(folder);
    }
    std::_Exit(status);
}

QuitWatchdog::~QuitWatchdog() {
    {
        const std::lock_guard lock(mutex_);
        disarmed_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void QuitWatchdog::arm(std::chrono::steady_clock::time_point deadline) {
    set(deadline, false);
}

void QuitWatchdog::replace(std::chrono::steady_clock::time_point deadline) {
    set(deadline, true);
}

void QuitWatchdog::set(std::chrono::steady_clock::time_point deadline, bool replacing) {
    {
        const std::lock_guard lock(mutex_);
        // With 5 s set, arm(8 s) returns here and arm(3 s) goes on; replace(8 s) goes on too.
        if (!replacing && deadline_ && *deadline_ <= deadline) {
            return;
        }
        deadline_ = deadline;
        if (!thread_.joinable()) {
            thread_ = std::thread([this] {
                std::unique_lock lock(mutex_);
                while (!disarmed_) {
                    // A timeout alone does not prove expiry: the deadline may have moved later as
                    // the wait ended, so the clock is compared with the present value.
                    if (changed_.wait_until(lock, *deadline_) == std::cv_status::timeout && !disarmed_ &&
                        std::chrono::steady_clock::now() >= *deadline_) {
                        static constexpr char said[] =
                            "Brimvale: the quit did not end in time; ending the process\n";
                        [[maybe_unused]] const ssize_t written =
                            ::write(STDERR_FILENO, said, sizeof said - 1);
                        endProcessNow(unfinishedQuitStatus);
                    }
                }
            });
        }
    }
    changed_.notify_all();
}

} // namespace brimvale::platform
