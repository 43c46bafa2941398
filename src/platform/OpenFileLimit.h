#pragma once

#include <sys/resource.h>

namespace brimvale::platform {

// Raises the process's soft limit on open files to its hard limit, so that several copies running at
// once are not stopped by a default soft limit far below what the system allows. Returns the soft limit
// in force afterwards; a refusal leaves the limit as it was.
rlim_t raiseOpenFileLimit() noexcept;

} // namespace brimvale::platform
