/*
 * Opens source files for reading and reports the status of files, with failures thrown as
 * SystemError except where an empty optional stands for them. The throwing open checks the kind of
 * item twice: by path before opening, and on the descriptor afterwards, since the path may come to
 * name something else in between. Both opens use O_NONBLOCK so that such a swap cannot hang them,
 * then clear it once the descriptor is known to be a regular file. The functions that take a path
 * to open or examine first declare the source drive through DriveClaim::Use.
 */
#include "platform/SourceFile.h"

#include "platform/DriveClaim.h"
#include "platform/Interrupted.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace brimvale::platform {

namespace {

const char* kindName(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFIFO:
        return "a FIFO";
    case S_IFSOCK:
        return "a socket";
    case S_IFCHR:
    case S_IFBLK:
        return "a device";
    case S_IFLNK:
        return "a symbolic link";
    case S_IFDIR:
        return "a directory";
    default:
        return "an unknown kind of item";
    }
}

std::optional<FileTime> timeOf(const struct ::statx& status) {
    // A filesystem may not supply a modification time; the mask tells that apart from a real time
    // of zero.
    if (!(status.stx_mask & STATX_MTIME)) {
        return std::nullopt;
    }
    // Nanoseconds count forward even before 1970: 1.5 s before the epoch is -2 s plus 500000000
    // ns.
    return FileTime(std::chrono::seconds(status.stx_mtime.tv_sec) +
                    std::chrono::nanoseconds(status.stx_mtime.tv_nsec));
}

FileStatus statusOf(const struct ::statx& status) {
    FileStatus result;
    result.size = static_cast<std::int64_t>(status.stx_size);
    result.modifiedAt = timeOf(status);
    result.mode = status.stx_mode;
    result.isRegular = S_ISREG(status.stx_mode);
    result.isDirectory = S_ISDIR(status.stx_mode);
    result.isSymlink = S_ISLNK(status.stx_mode);
    result.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    result.inode = status.stx_ino;
    return result;
}

} // namespace

SystemError notRegularFileError(const std::filesystem::path& path, mode_t mode) {
    SystemError error = SystemError::cocoa(cocoa::fileReadUnknown, path);
    error.description = path.filename().string() + " is " + kindName(mode) + ", not a regular file";
    return error;
}

OpenedFile openSourceFileWithStatus(const std::filesystem::path& path) {
    const DriveClaim::Use onSource(DriveSide::source);
    // Refuse before opening: opening a device or FIFO can block or have side effects.
    struct ::stat before {};
    checkPosix(retryInterrupted([&] { return ::lstat(path.c_str(), &before); }), path);
    if (!S_ISREG(before.st_mode)) {
        throw notRegularFileError(path, before.st_mode);
    }
    OpenedFile opened;
    do {
        opened.fd.reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    } while (!opened.fd && errno == EINTR);
    if (!opened.fd) {
        // Saved because the lstat below may overwrite errno.
        const int error = errno;
        struct ::stat now {};
        // The item was swapped after the first check: a symbolic link gives ELOOP under
        // O_NOFOLLOW, and a socket gives ENXIO. If it is a regular file again by now, the open's
        // own error is thrown.
        if ((error == ELOOP || error == ENXIO) && ::lstat(path.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) {
            throw notRegularFileError(path, now.st_mode);
        }
        throwPosixError(error, path);
    }
    checkPosix(retryInterrupted([&] { return ::fstat(opened.fd.get(), &opened.status); }), path);
    if (!S_ISREG(opened.status.st_mode)) {
        throw notRegularFileError(path, opened.status.st_mode);
    }
    makeBlocking(opened.fd.get(), path);
    return opened;
}

UniqueFd openSourceFile(const std::filesystem::path& path) {
    // Moves the descriptor out before the temporary OpenedFile is destroyed, which would otherwise
    // close it.
    return std::move(openSourceFileWithStatus(path).fd);
}

std::optional<OpenedFile> openSourceFileAhead(const std::filesystem::path& path) noexcept {
    const DriveClaim::Use onSource(DriveSide::source);
    OpenedFile opened;
    opened.fd.reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // One attempt only: even an interrupted open gives nullopt. A descriptor already opened is
    // closed by UniqueFd on the way out.
    if (!opened.fd || ::fstat(opened.fd.get(), &opened.status) != 0 || !S_ISREG(opened.status.st_mode) ||
        ::fcntl(opened.fd.get(), F_SETFL, 0) != 0) {
        return std::nullopt;
    }
    (void)::posix_fadvise(opened.fd.get(), 0, 0, POSIX_FADV_WILLNEED);
    return opened;
}

void makeBlocking(int fd, const std::filesystem::path& pathForErrors) {
    // Only O_NONBLOCK among the flags F_SETFL changes was asked for when opening.
    checkPosix(::fcntl(fd, F_SETFL, 0), pathForErrors);
}

std::optional<FileStatus> statNoFollow(const std::filesystem::path& path) {
    const DriveClaim::Use onSource(DriveSide::source);
    struct ::statx status {};
    if (retryInterrupted([&] {
            // AT_NO_AUTOMOUNT keeps a mere look at an automount point from mounting it.
            return ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS,
                           &status);
        }) != 0) {
        // Only ENOENT counts as absence; a parent that is not a directory gives ENOTDIR and
        // throws.
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throwPosixError(errno, path);
    }
    return statusOf(status);
}

FileStatus fileStatus(int fd) {
    struct ::statx status {};
    checkPosix(retryInterrupted([&] { return ::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &status); }));
    return statusOf(status);
}

} // namespace brimvale::platform
