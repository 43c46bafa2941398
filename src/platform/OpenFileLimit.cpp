/*
 * Asks for the hard limit as the new soft limit and returns the soft limit then in force, or 0
 * when the limits cannot be read.
 */
#include "platform/OpenFileLimit.h"

namespace brimvale::platform {

rlim_t raiseOpenFileLimit() noexcept {
    struct ::rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        const struct ::rlimit raised { limit.rlim_max, limit.rlim_max };
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            return raised.rlim_cur;
        }
    }
    return limit.rlim_cur;
}

} // namespace brimvale::platform
