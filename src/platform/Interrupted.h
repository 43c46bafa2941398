#pragma once

#include <cerrno>

namespace brimvale::platform {

// Repeats a system call for as long as a signal interrupts it (EINTR), which FUSE filesystems pass
// on from open, mkdir, rename and the like, not only from reads and writes. Returns the last result;
// errno is that call's.
template <typename Call> auto retryInterrupted(const Call& call) {
    for (;;) {
        const auto result = call();
        if (!(result < 0 && errno == EINTR)) {
            return result;
        }
    }
}

} // namespace brimvale::platform
