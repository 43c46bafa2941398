#pragma once

#include <shared_mutex>

namespace brimvale::platform {

// Qt's image reader has one allocation limit for the whole process. Every decode sets it while holding
// this lock: shared for the usual limit, alone for a decode under a larger one, so that no other decode
// runs under the larger limit or lowers it under that decode.
std::shared_mutex& imageAllocationLimitLock();

} // namespace brimvale::platform
