#pragma once

#include "platform/FileTime.h"
#include "platform/OpenedFile.h"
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
// The same, with the status the open file reported.
OpenedFile openSourceFileWithStatus(const std::filesystem::path& path);

// Opens a file the walk found to be a regular file of some size, without following a link, without
// blocking and without becoming a controlling terminal, and asks the kernel to start reading it into the
// page cache. Anything but a regular file, and every failure, gives nullopt (the copy's own open then
// meets the problem and reports it). Once known to be a regular file, the descriptor is made blocking.
std::optional<OpenedFile> openSourceFileAhead(const std::filesystem::path& path) noexcept;

// Clears O_NONBLOCK (and every other status flag) of a descriptor opened without blocking.
void makeBlocking(int fd, const std::filesystem::path& pathForErrors);

// The error openSourceFile gives for an item that is not a regular file (st_mode's type bits).
SystemError notRegularFileError(const std::filesystem::path& path, mode_t mode);

// Every call on a source file here is declared as the source's (a no-op outside a run).

// Does not follow a link; nullopt when nothing is there. Other failures throw SystemError.
std::optional<FileStatus> statNoFollow(const std::filesystem::path& path);
FileStatus fileStatus(int fd);

} // namespace brimvale::platform
