/*
 * Creates the process-wide lock on first call, safely across threads.
 */
#include "platform/desktop/ImageAllocationLimit.h"

namespace brimvale::platform {

std::shared_mutex& imageAllocationLimitLock() {
    static std::shared_mutex lock;
    return lock;
}

} // namespace brimvale::platform
