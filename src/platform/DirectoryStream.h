#pragma once

#include <dirent.h>
#include <memory>

namespace brimvale::platform {

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

// A folder listing opened with opendir or fdopendir, closed when it goes.
using DirectoryStream = std::unique_ptr<DIR, DirectoryCloser>;

} // namespace brimvale::platform
