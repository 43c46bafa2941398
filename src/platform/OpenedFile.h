#pragma once

#include "platform/UniqueFd.h"

#include <sys/stat.h>

namespace brimvale::platform {

// An open file with the status its descriptor reported right after opening.
struct OpenedFile {
    UniqueFd fd;
    struct ::stat status {};
};

} // namespace brimvale::platform
