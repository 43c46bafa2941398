/*
 * Carries out file operations relative to an open directory descriptor, so that renaming the
 * folders above it cannot redirect them. Relative paths are split and checked by componentsOf,
 * then opened by openBeneath, which uses openat2 or, where the kernel lacks it, a walk through one
 * folder at a time. New files and links are first made under a temporary sibling name and then
 * renamed into place, with PendingFile tracking whether that name still needs removing. Public
 * operations declare their drive through DriveClaim::Use before the first system call, and private
 * helpers rely on their callers having done so.
 */
#include "platform/DirectoryHandle.h"

#include "platform/DriveClaim.h"
#include "platform/Interrupted.h"
#include "platform/PathText.h"
#include "platform/SourceFile.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace brimvale::platform {

namespace {

// Shared by all threads. Relaxed access is enough, as a thread that misses the update merely gets
// ENOSYS itself and sets the flag again.
std::atomic<bool> openat2Disabled{false};
// Set once a filesystem answered that renaming without replacing is not available.
std::atomic<bool> noReplaceUnsupported{false};

using Components = std::vector<std::string>;

// Reduces a relative path to plain names: "a/./b/" gives "a" and "b", while an empty path or "."
// gives an empty list that callers must handle. Any ".." is refused, even in "a/../b", which would
// stay inside. fullPath serves only for the error.
Components componentsOf(const std::filesystem::path& relative, const std::filesystem::path& fullPath) {
    if (relative.has_root_path()) {
        throwPosixError(EINVAL, fullPath);
    }
    Components components;
    for (const auto& part : relative) {
        const std::string& name = part.native();
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            throwPosixError(EINVAL, fullPath);
        }
        components.push_back(name);
    }
    return components;
}

std::string joined(const Components& components) {
    std::string text;
    for (const auto& name : components) {
        if (!text.empty()) {
            text += '/';
        }
        text += name;
    }
    return text;
}

// Opens beneath dirfd, following no symbolic link in any component. Returns -1 with errno set.
int openBeneath(int dirfd, const Components& components, int flags, mode_t mode = 0) {
    flags |= O_CLOEXEC | O_NOFOLLOW;
    if (!openat2Disabled.load(std::memory_order_relaxed)) {
        const std::string text = components.empty() ? std::string(".") : joined(components);
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags);
        // openat2 rejects a nonzero mode when nothing is to be created, unlike openat, which
        // ignores it.
        how.mode = (flags & O_CREAT) ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        long result;
        int attempts = 0;
        do {
            result = ::syscall(SYS_openat2, dirfd, text.c_str(), &how, sizeof how);
            // EAGAIN: a concurrent rename or mount made the kernel refuse to vouch for the walk.
        } while (result < 0 && (errno == EINTR || (errno == EAGAIN && ++attempts < 8)));
        // Only ENOSYS leads to the walk below. Any other error is the answer for this path,
        // including EAGAIN after the eighth refusal; interruptions do not count towards the eight.
        if (result >= 0 || errno != ENOSYS) {
            return static_cast<int>(result);
        }
        openat2Disabled.store(true, std::memory_order_relaxed);
    }
    // "." cannot be a symbolic link, so O_NOFOLLOW has nothing to guard here.
    if (components.empty()) {
        return retryInterrupted([&] { return ::openat(dirfd, ".", flags & ~O_NOFOLLOW, mode); });
    }
    // Opens each folder relative to the one before, because O_NOFOLLOW covers just the last
    // component of a path. For "a/b/c" this opens a, then b, and the final call opens c with the
    // caller's flags. current keeps the folder open that at refers to.
    UniqueFd current;
    int at = dirfd;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        UniqueFd next(retryInterrupted([&] {
            return ::openat(at, components[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }));
        if (!next) {
            return -1;
        }
        current = std::move(next);
        at = current.get();
    }
    return retryInterrupted([&] { return ::openat(at, components.back().c_str(), flags, mode); });
}

constexpr std::string_view pendingInfix = ".brimvale-";
constexpr std::string_view pendingSuffix = ".part";
constexpr std::size_t pendingRandomLength = 12;

// Twelve hex digits: the low 48 bits of a value drawn from the kernel once per thread, then counted on.
std::string randomSuffix(bool fresh) {
    // Each thread counts on its own, so no lock is needed. Two threads could still arrive at the
    // same name, which is why creation uses calls that fail on an existing name and then tries
    // again with fresh set.
    thread_local std::uint64_t next = 0;
    thread_local bool drawn = false;
    if (!drawn || fresh) {
        unsigned char bytes[pendingRandomLength / 2] = {};
        std::size_t got = 0;
        // getrandom may be interrupted or deliver fewer bytes than asked, so the loop goes on
        // until the buffer is full.
        while (got < sizeof bytes) {
            const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throwPosixError(errno);
            }
            got += static_cast<std::size_t>(n);
        }
        next = 0;
        for (unsigned char byte : bytes) {
            next = next << 8 | byte;
        }
        drawn = true;
    }
    const std::uint64_t value = next++;
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(pendingRandomLength, '0');
    // Fills the text from its last digit backwards: a value of 0x1f gives ten zeros and then "1f".
    // Bits above the low 48 are not printed, so a counter that passes twelve f digits starts again
    // at zeros.
    for (std::size_t i = 0; i < pendingRandomLength; ++i) {
        text[pendingRandomLength - 1 - i] = digits[(value >> (4 * i)) & 0x0f];
    }
    return text;
}

// The folder holding an item: its own descriptor, or one borrowed from the handle for an item directly
// in the handle's folder.
struct Parent {
    UniqueFd owned;
    // The descriptor to use in either case. When owned is empty it belongs to the handle, which
    // must stay open as long as this is in use.
    int fd = -1;
    std::string name;
};

// Describes the item itself, not a link's target. Only ENOENT counts as missing; other failures
// throw, so an unreadable folder is not mistaken for an empty place. The birth time is requested,
// but filesystems may not supply it: stx_mask tells whether it is there.
std::optional<struct ::statx> statAt(int dirfd, const std::string& name,
                                     const std::filesystem::path& fullPath) {
    struct ::statx status {};
    if (retryInterrupted([&] {
            return ::statx(dirfd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                           STATX_BASIC_STATS | STATX_BTIME, &status);
        }) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throwPosixError(errno, fullPath);
    }
    return status;
}

} // namespace

std::string pendingFileName(std::string_view finalName, bool fresh) {
    const std::string random = randomSuffix(fresh);
    // Leaves 255 - 1 - 10 - 12 - 5 = 227 bytes for the final name. NAME_MAX counts bytes, so the
    // name is cut by bytes too, through utf8Prefix.
    const std::size_t room = NAME_MAX - 1 - pendingInfix.size() - random.size() - pendingSuffix.size();
    std::string text = ".";
    text += utf8Prefix(finalName, room);
    text += pendingInfix;
    text += random;
    text += pendingSuffix;
    return text;
}

bool isPendingFileName(std::string_view name) {
    constexpr std::size_t tail = pendingInfix.size() + pendingRandomLength + pendingSuffix.size();
    // The shortest accepted name has the dot, one byte of the final name and the 27-byte tail, 29
    // bytes in all. This length check also keeps the substr and remove_suffix calls below within
    // the text.
    if (name.size() > NAME_MAX || name.size() < 2 + tail || !name.starts_with('.') ||
        !name.ends_with(pendingSuffix)) {
        return false;
    }
    name.remove_suffix(pendingSuffix.size());
    const std::string_view random = name.substr(name.size() - pendingRandomLength);
    if (!std::all_of(random.begin(), random.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
        return false;
    }
    name.remove_suffix(pendingRandomLength);
    return name.ends_with(pendingInfix);
}

namespace detail {
// Passing false lets the next openBeneath try openat2 again; an ENOSYS answer then sets the flag
// once more.
void setOpenat2Disabled(bool disabled) {
    openat2Disabled.store(disabled);
}
} // namespace detail

namespace {

// Splits off the last name and opens the folder before it: "a/b/c" opens "a/b" and keeps "c",
// while plain "c" borrows dirfd and opens nothing. A path that names the handle's own folder has
// no last name to act on and fails with EINVAL.
Parent openParent(int dirfd, const std::filesystem::path& relative, const std::filesystem::path& fullPath) {
    Components components = componentsOf(relative, fullPath);
    if (components.empty()) {
        throwPosixError(EINVAL, fullPath);
    }
    std::string name = std::move(components.back());
    components.pop_back();
    if (components.empty()) {
        return {UniqueFd(), dirfd, std::move(name)};
    }
    UniqueFd fd(openBeneath(dirfd, components, O_RDONLY | O_DIRECTORY));
    if (!fd) {
        throwPosixError(errno, fullPath);
    }
    // Read before the move, since the braces are evaluated from left to right and fd would already
    // have been emptied.
    const int at = fd.get();
    return {std::move(fd), at, std::move(name)};
}

} // namespace

DirectoryHandle DirectoryHandle::open(const std::filesystem::path& absoluteDir) {
    // Opened for the destination; every call through the handle declares the drive it was opened on.
    const DriveClaim::Use onDrive(DriveSide::destination);
    if (!absoluteDir.is_absolute()) {
        throwPosixError(EINVAL, absoluteDir);
    }
    UniqueFd fd(retryInterrupted(
        [&] { return ::open(absoluteDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!fd) {
        throwPosixError(errno, absoluteDir);
    }
    std::filesystem::path path = absoluteDir.lexically_normal();
    // A trailing slash survives normalising as an empty file name: "/a/b/" is cut to "/a/b" so
    // that later joins and messages read evenly. The root has no relative part and stays "/".
    if (!path.has_filename() && path.has_relative_path()) {
        path = path.parent_path();
    }
    return DirectoryHandle(std::move(fd), std::move(path));
}

DirectoryHandle DirectoryHandle::openDirectory(const std::filesystem::path& relative) const {
    const DriveClaim::Use onDrive(fd_.drive());
    // relative_path drops a leading slash, as joining an absolute path would replace path_
    // altogether. The error for such a path thus still names the handle's folder.
    const std::filesystem::path fullPath = path_ / relative.relative_path();
    const Components components = componentsOf(relative, fullPath);
    UniqueFd fd(openBeneath(fd_.get(), components, O_RDONLY | O_DIRECTORY));
    if (!fd) {
        throwPosixError(errno, fullPath);
    }
    std::filesystem::path path = path_;
    // Rebuilt from the checked names, so "." parts and trailing slashes do not end up in the new
    // handle's path.
    for (const auto& name : components) {
        path /= name;
    }
    return DirectoryHandle(std::move(fd), std::move(path));
}

void DirectoryHandle::createDirectories(const std::filesystem::path& relative) const {
    const DriveClaim::Use onDrive(fd_.drive());
    const std::filesystem::path fullPath = path_ / relative.relative_path();
    const Components components = componentsOf(relative, fullPath);
    UniqueFd current;
    int at = fd_.get();
    std::filesystem::path reached = path_;
    for (const auto& name : components) {
        reached /= name;
        // EEXIST says only that something has this name. The open that follows settles whether it
        // is a real directory, and it also covers another process creating the folder at the same
        // moment.
        if (retryInterrupted([&] { return ::mkdirat(at, name.c_str(), 0755); }) != 0 && errno != EEXIST) {
            throwPosixError(errno, reached);
        }
        UniqueFd next(retryInterrupted(
            [&] { return ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
        if (!next) {
            // reached holds the path up to the component that failed, so the error points at the
            // item in the way and not at the whole requested path.
            throwPosixError(errno == ELOOP ? ENOTDIR : errno, reached);
        }
        current = std::move(next);
        at = current.get();
    }
}

std::optional<struct ::statx> DirectoryHandle::statItem(const std::filesystem::path& relative) const {
    const DriveClaim::Use onDrive(fd_.drive());
    const std::filesystem::path fullPath = path_ / relative.relative_path();
    Components components = componentsOf(relative, fullPath);
    if (components.empty()) {
        return statAt(fd_.get(), ".", fullPath);
    }
    const std::string name = components.back();
    components.pop_back();
    if (components.empty()) {
        return statAt(fd_.get(), name, fullPath);
    }
    UniqueFd parent(openBeneath(fd_.get(), components, O_RDONLY | O_DIRECTORY));
    if (!parent) {
        // With a missing parent folder the item is missing as well. For "a/b/c", an absent "a"
        // gives nullopt, whereas a regular file named "a" throws ENOTDIR.
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throwPosixError(errno, fullPath);
    }
    return statAt(parent.get(), name, fullPath);
}

OpenedFile DirectoryHandle::openForAttributes(const std::filesystem::path& relative) const {
    const DriveClaim::Use onDrive(fd_.drive());
    const std::filesystem::path fullPath = path_ / relative.relative_path();
    const Components components = componentsOf(relative, fullPath);
    if (components.empty()) {
        throwPosixError(EISDIR, fullPath);
    }
    OpenedFile opened;
    opened.fd.reset(openBeneath(fd_.get(), components, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (!opened.fd) {
        throwPosixError(errno, fullPath);
    }
    // The status is taken from the open descriptor, not from the name, so it describes the very
    // file returned even if the name has since been given to another.
    checkPosix(retryInterrupted([&] { return ::fstat(opened.fd.get(), &opened.status); }), fullPath);
    if (!S_ISREG(opened.status.st_mode)) {
        throw notRegularFileError(fullPath, opened.status.st_mode);
    }
    return opened;
}

UniqueFd DirectoryHandle::openForReading(const std::filesystem::path& relative) const {
    const DriveClaim::Use onDrive(fd_.drive());
    // openForAttributes opens with O_NONBLOCK and refuses anything but a regular file, so
    // makeBlocking is reached only for a regular file. The drive is declared a second time inside
    // that call, so such declarations must be able to nest.
    OpenedFile opened = openForAttributes(relative);
    makeBlocking(opened.fd.get(), path_ / relative.relative_path());
    // The explicit move is needed because a member of a local variable is not moved implicitly on
    // return.
    return std::move(opened.fd);
}

DirectoryHandle::PendingFile DirectoryHandle::createPendingFile(const std::filesystem::path& relative) const {
    const DriveClaim::Use onDrive(fd_.drive());
    const std::filesystem::path fullPath = path_ / relative.relative_path();
    Parent parent = openParent(fd_.get(), relative, fullPath);
    // Fail before any data is written when the final name can never be replaced.
    if (const auto existing = statAt(parent.fd, parent.name, fullPath);
        existing && S_ISDIR(existing->stx_mode)) {
        throwPosixError(EISDIR, fullPath);
    }
    if (!parent.owned) {
        // The file keeps its own descriptor of the folder, so it may outlive this handle.
        parent.owned.reset(::fcntl(parent.fd, F_DUPFD_CLOEXEC, 0));
        if (!parent.owned) {
            throwPosixError(errno, fullPath);
        }
        parent.fd = parent.owned.get();
    }
    return createPending(std::move(parent.owned), parent.fd, std::move(parent.name), fullPath);
}

DirectoryHandle::PendingFile DirectoryHandle::createPendingFileNamed(const std::string& name) const {
    const DriveClaim::Use onDrive(fd_.drive());
    const std::filesystem::path fullPath = path_ / name;
    if (componentsOf(name, fullPath).size() != 1) {
        throwPosixError(EINVAL, fullPath);
    }
    return createPending(UniqueFd(), fd_.get(), name, fullPath);
}

// Tries up to 17 names, the first from the thread's counter and the others after a fresh random
// draw. Only a name already taken leads to another try. Both descriptors pass to the PendingFile,
// which from then on is responsible for the temporary name.
DirectoryHandle::PendingFile DirectoryHandle::createPending(UniqueFd ownedParent, int parent,
                                                            std::string name,
                                                            const std::filesystem::path& fullPath) {
    for (int attempt = 0;; ++attempt) {
        std::string temporaryName = pendingFileName(name, attempt > 0);
        UniqueFd file(retryInterrupted([&] {
            // O_EXCL makes the call fail if anything has this name, a link included, so an
            // existing item is never opened or truncated. The process umask still applies to the
            // mode.
            return ::openat(parent, temporaryName.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        }));
        if (file) {
            return PendingFile(std::move(ownedParent), parent, std::move(file), std::move(temporaryName),
                               std::move(name), fullPath);
        }
        if (errno != EEXIST || attempt >= 16) {
            throwPosixError(errno, fullPath);
        }
    }
}

void DirectoryHandle::removeItem(const std::filesystem::path& relative) const {
    const DriveClaim::Use onDrive(fd_.drive());
    const std::filesystem::path fullPath = path_ / relative.relative_path();
    const Parent parent = openParent(fd_.get(), relative, fullPath);
    const auto status = statAt(parent.fd, parent.name, fullPath);
    if (!status) {
        throwPosixError(ENOENT, fullPath);
    }
    // unlinkat needs AT_REMOVEDIR for a directory and refuses it for anything else. If the item
    // changes kind after the status was read, the call fails and removes nothing.
    const int flags = S_ISDIR(status->stx_mode) ? AT_REMOVEDIR : 0;
    checkPosix(retryInterrupted([&] { return ::unlinkat(parent.fd, parent.name.c_str(), flags); }), fullPath);
}

std::size_t DirectoryHandle::removePendingFiles(const std::filesystem::path& relative) const {
    const DriveClaim::Use onDrive(fd_.drive());
    const std::filesystem::path fullPath = path_ / relative.relative_path();
    const Components components = componentsOf(relative, fullPath);
    UniqueFd fd(openBeneath(fd_.get(), components, O_RDONLY | O_DIRECTORY));
    if (!fd) {
        throwPosixError(errno, fullPath);
    }
    // The listing gets its own descriptor: closedir closes it, while fd stays for the removals.
    UniqueFd listed(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!listed) {
        throwPosixError(errno, fullPath);
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(::fdopendir(listed.get()), &::closedir);
    if (!directory) {
        throwPosixError(errno, fullPath);
    }
    // The stream owns the descriptor from here on, so listed must give it up or it would be closed
    // twice. Until fdopendir succeeds, listed still has to close it.
    static_cast<void>(listed.release());
    // Names are gathered first and removed afterwards, so that the deletions do not disturb a
    // listing in progress.
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on failure, and leaves errno alone at the end.
        // Clearing it before each call is what tells the two apart.
        errno = 0;
        const struct ::dirent* entry = ::readdir(directory.get());
        if (entry == nullptr) {
            if (errno != 0) {
                throwPosixError(errno, fullPath);
            }
            break;
        }
        if (isPendingFileName(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
    std::size_t removed = 0;
    for (const std::string& name : names) {
        const auto status = statAt(fd.get(), name, fullPath / name);
        if (!status || !(S_ISREG(status->stx_mode) || S_ISLNK(status->stx_mode))) {
            continue;
        }
        // Without AT_REMOVEDIR a directory swapped in meanwhile fails instead of going.
        if (retryInterrupted([&] { return ::unlinkat(fd.get(), name.c_str(), 0); }) != 0) {
            // Someone else removed it first, which is no failure, but it is not counted either.
            if (errno == ENOENT) {
                continue;
            }
            throwPosixError(errno, fullPath / name);
        }
        ++removed;
    }
    return removed;
}

std::optional<std::string> DirectoryHandle::readLink(const std::filesystem::path& relative) const {
    const DriveClaim::Use onDrive(fd_.drive());
    const std::filesystem::path fullPath = path_ / relative.relative_path();
    const Parent parent = openParent(fd_.get(), relative, fullPath);
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = ::readlinkat(parent.fd, parent.name.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            // readlinkat answers EINVAL for an item that is not a symbolic link.
            if (errno == EINVAL || errno == ENOENT) {
                return std::nullopt;
            }
            throwPosixError(errno, fullPath);
        }
        // A result that fills the buffer may have been cut short without an error, so a length of
        // exactly 256 leads to another try with 512 bytes.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

void DirectoryHandle::createSymbolicLink(const std::filesystem::path& relative,
                                         const std::string& target) const {
    const DriveClaim::Use onDrive(fd_.drive());
    const std::filesystem::path fullPath = path_ / relative.relative_path();
    const Parent parent = openParent(fd_.get(), relative, fullPath);
    // symlinkat cannot replace an existing item, so the link is made under a temporary name and
    // renamed over the final one. The old item stays in place until then.
    for (int attempt = 0;; ++attempt) {
        const std::string temporaryName = pendingFileName(parent.name, attempt > 0);
        if (retryInterrupted([&] { return ::symlinkat(target.c_str(), parent.fd, temporaryName.c_str()); }) !=
            0) {
            if (errno == EEXIST && attempt < 16) {
                continue;
            }
            throwPosixError(errno, fullPath);
        }
        if (retryInterrupted([&] {
                return ::renameat(parent.fd, temporaryName.c_str(), parent.fd, parent.name.c_str());
            }) != 0) {
            // Saved first, because the cleanup below may overwrite errno.
            const int error = errno;
            ::unlinkat(parent.fd, temporaryName.c_str(), 0);
            throwPosixError(error, fullPath);
        }
        return;
    }
}

void DirectoryHandle::syncFilesystem() const {
    const DriveClaim::Use onDrive(fd_.drive());
    checkPosix(retryInterrupted([&] { return ::syncfs(fd_.get()); }), path_);
}

DirectoryHandle::PendingFile::PendingFile(UniqueFd ownedParent, int parent, UniqueFd file,
                                          std::string temporaryName, std::string finalName,
                                          std::filesystem::path path)
    : ownedParent_(std::move(ownedParent)), parent_(parent), file_(std::move(file)),
      temporaryName_(std::move(temporaryName)), finalName_(std::move(finalName)), path_(std::move(path)),
      pending_(true) {}

// The source loses its pending mark, so just one of the two objects will remove the temporary
// file.
DirectoryHandle::PendingFile::PendingFile(PendingFile&& other) noexcept
    : ownedParent_(std::move(other.ownedParent_)), parent_(std::exchange(other.parent_, -1)),
      file_(std::move(other.file_)), temporaryName_(std::move(other.temporaryName_)),
      finalName_(std::move(other.finalName_)), path_(std::move(other.path_)),
      pending_(std::exchange(other.pending_, false)) {}

DirectoryHandle::PendingFile& DirectoryHandle::PendingFile::operator=(PendingFile&& other) noexcept {
    if (this != &other) {
        // This object's own unfinished file must go first, while parent_ and temporaryName_ still
        // refer to it.
        discard();
        ownedParent_ = std::move(other.ownedParent_);
        parent_ = std::exchange(other.parent_, -1);
        file_ = std::move(other.file_);
        temporaryName_ = std::move(other.temporaryName_);
        finalName_ = std::move(other.finalName_);
        path_ = std::move(other.path_);
        pending_ = std::exchange(other.pending_, false);
    }
    return *this;
}

DirectoryHandle::PendingFile::~PendingFile() {
    discard();
}

// Does nothing after a commit or a move. A failed removal is ignored, since destructors come
// through here; removePendingFiles can clear such a leftover later.
void DirectoryHandle::PendingFile::discard() noexcept {
    const DriveClaim::Use onDrive(file_.drive());
    if (pending_) {
        pending_ = false;
        file_.reset();
        ::unlinkat(parent_, temporaryName_.c_str(), 0);
    }
}

void DirectoryHandle::PendingFile::commit() {
    const DriveClaim::Use onDrive(file_.drive());
    if (!pending_) {
        throwPosixError(EINVAL, path_);
    }
    // Both names are in the same folder, so the rename swaps the file in as one step. If it fails,
    // pending_ stays true and the destructor removes the temporary file. The descriptor remains
    // open after success.
    checkPosix(retryInterrupted(
                   [&] { return ::renameat(parent_, temporaryName_.c_str(), parent_, finalName_.c_str()); }),
               path_);
    pending_ = false;
}

bool DirectoryHandle::PendingFile::commitUnlessPresent() {
    const DriveClaim::Use onDrive(file_.drive());
    if (!pending_) {
        throwPosixError(EINVAL, path_);
    }
    if (!noReplaceUnsupported.load(std::memory_order_relaxed)) {
        if (retryInterrupted([&] {
                return ::renameat2(parent_, temporaryName_.c_str(), parent_, finalName_.c_str(),
                                   RENAME_NOREPLACE);
            }) == 0) {
            pending_ = false;
            return true;
        }
        if (errno == EEXIST) {
            return false;
        }
        // These three errors mean that the kernel or filesystem does not offer the flag. Anything
        // else is a real failure of this rename.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            throwPosixError(errno, path_);
        }
        // The filesystem cannot refuse to replace: look first, as the rename itself cannot.
        noReplaceUnsupported.store(true, std::memory_order_relaxed);
    }
    if (statAt(parent_, finalName_, path_)) {
        return false;
    }
    commit();
    return true;
}

} // namespace brimvale::platform
