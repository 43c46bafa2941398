#pragma once

#include "platform/FileTime.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sys/types.h>

namespace brimvale::platform {

struct FileStatus {
    std::int64_t size = 0;
    std::optional<FileTime> modifiedAt;
    mode_t mode = 0;
    bool isRegular = false;
    bool isDirectory = false;
    bool isSymlink = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// Opens a source file read-only without following a link and without blocking. Anything but a regular
// file (FIFO, socket, device, symbolic link, directory) is refused before it is opened: SystemError
// of the cocoa domain, code fileReadUnknown, description "<name> is a FIFO, not a regular file" (or
// socket, device, symbolic link, directory), filePath set.
UniqueFd openSourceFile(const std::filesystem::path& path);

// The error openSourceFile gives for an item that is not a regular file (st_mode's type bits).
SystemError notRegularFileError(const std::filesystem::path& path, mode_t mode);

// Does not follow a link; nullopt when nothing is there. Other failures throw SystemError.
std::optional<FileStatus> statNoFollow(const std::filesystem::path& path);
FileStatus fileStatus(int fd);

} // namespace brimvale::platform
