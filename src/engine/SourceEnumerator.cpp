/*
 * Lists a folder tree with an explicit stack of folders instead of recursion. The loop in run
 * takes one name at a time from the innermost level; visitItem examines it relative to that
 * level's descriptor, calls the visitor, and for a directory has descend push a new level, so
 * contents follow right after their folder. In deep trees the outer levels give up their
 * descriptors, and run reopens such a level before using it again. The functions at the end start
 * a walk, collect its entries and classify errors and paths.
 */
#include "engine/SourceEnumerator.h"

#include "engine/CopyRunController.h"
#include "platform/DriveClaim.h"
#include "platform/Interrupted.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brimvale {

namespace {

using platform::UniqueFd;

constexpr const char* readFolderOperation = "Read source folder";

// A deep tree must not use up the process's descriptors: beyond this many open folders the
// outermost open one is read to its end into memory and closed, and reopened when the walk returns.
constexpr std::size_t maxOpenLevels = 32;

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

[[noreturn]] void throwReadFolderFailure(const std::filesystem::path& item, CopyError underlying) {
    throw CopyError::operationFailure(readFolderOperation, item, std::nullopt, std::move(underlying));
}

int openDirectoryAt(int parentFd, const char* name) {
    return platform::retryInterrupted(
        [&] { return ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
}

// One folder being listed. Its names come from the open stream, or, once buffered, from memory.
struct Level {
    std::filesystem::path url;
    std::string relativePath;
    // At most one of stream and fd is set: a level starts with a stream, and once it was buffered
    // and reopened only fd remains, since its names no longer need reading.
    DirStream stream;
    UniqueFd fd;
    bool buffered = false;
    std::vector<std::string> names;
    std::size_t nextName = 0;

    bool holdsDescriptor() const { return stream || fd; }
    int directoryFd() const { return stream ? ::dirfd(stream.get()) : fd.get(); }
};

class Walker final {
public:
    Walker(const std::filesystem::path& root, CopyRunController* control, MissingSourceFilePolicy policy,
           const SourceEntryVisitor& visit)
        : root_(root), control_(control), skipMissing_(policy == MissingSourceFilePolicy::skipMissing),
          visit_(visit) {}

    void run() {
        // No O_NOFOLLOW here: a root that is itself a link is walked through its target, while
        // links below it are not entered.
        const int fd = platform::retryInterrupted(
            [&] { return ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
        if (fd < 0) {
            throwReadFolderFailure(root_, CopyError::cocoa(cocoa::fileReadUnknown));
        }
        rootFd_.reset(fd);
        // Opening "." anew gives the stream its own read position and leaves rootFd_ as the fixed
        // starting point for reopen, even after the root level's stream has been closed.
        const int streamFd = openDirectoryAt(rootFd_.get(), ".");
        DIR* stream = streamFd < 0 ? nullptr : ::fdopendir(streamFd);
        if (!stream) {
            if (streamFd >= 0) {
                ::close(streamFd);
            }
            throwReadFolderFailure(root_, CopyError::cocoa(cocoa::fileReadUnknown));
        }
        Level rootLevel;
        rootLevel.url = root_;
        rootLevel.stream.reset(stream);
        levels_.push_back(std::move(rootLevel));

        while (!levels_.empty()) {
            // Reopened before a name is taken, because visitItem needs the folder's descriptor
            // even when the names come from memory. A folder that has vanished is dropped here
            // together with its remaining names.
            if (!levels_.back().holdsDescriptor() && !reopen(levels_.back())) {
                levels_.pop_back();
                continue;
            }
            auto name = nextName(levels_.back());
            if (!name) {
                levels_.pop_back();
                continue;
            }
            visitItem(*name);
        }
    }

private:
    bool isSkippable(int error) const { return skipMissing_ && error == ENOENT; }

    std::optional<std::string> nextName(Level& level) {
        if (level.buffered) {
            if (level.nextName < level.names.size()) {
                return std::move(level.names[level.nextName++]);
            }
            return std::nullopt;
        }
        while (true) {
            // readdir returns null both at the end and on failure, and leaves errno alone at the
            // end, so errno must be cleared first to tell the two apart.
            errno = 0;
            const dirent* item = ::readdir(level.stream.get());
            if (!item) {
                const int error = errno;
                if (error != 0 && !isSkippable(error)) {
                    throwReadFolderFailure(level.url, CopyError::posix(error, level.url));
                }
                return std::nullopt;
            }
            const std::string_view name = item->d_name;
            if (name != "." && name != "..") {
                return std::string(name);
            }
        }
    }

    void visitItem(const std::string& name) {
        const std::size_t parentIndex = levels_.size() - 1;
        const int parentFd = levels_[parentIndex].directoryFd();
        SourceEntry entry;
        entry.url = levels_[parentIndex].url / name;
        entry.relativePath =
            levels_[parentIndex].relativePath.empty() ? name : levels_[parentIndex].relativePath + "/" + name;

        // Outside the try block below, so an error from the checkpoint ends the walk even if it
        // would count as a missing file.
        if (control_) {
            control_->checkpoint(false);
        }

        struct ::statx status {};
        if (platform::retryInterrupted([&] {
                return ::statx(parentFd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                               STATX_TYPE | STATX_SIZE | STATX_MTIME, &status);
            }) != 0) {
            const int error = errno;
            if (isSkippable(error)) {
                return;
            }
            throwReadFolderFailure(entry.url, CopyError::posix(error, entry.url));
        }
        // stx_mask tells which fields the file system filled in. Without a type both flags stay
        // false, so the item passes as a plain file and is not descended into.
        const bool knowsType = status.stx_mask & STATX_TYPE;
        entry.isDirectory = knowsType && S_ISDIR(status.stx_mode);
        entry.isSymbolicLink = knowsType && S_ISLNK(status.stx_mode);
        if (!entry.isDirectory && (status.stx_mask & STATX_SIZE)) {
            entry.fileSize = static_cast<std::int64_t>(status.stx_size);
        }
        if (status.stx_mask & STATX_MTIME) {
            entry.modifiedAt = platform::FileTime(std::chrono::seconds(status.stx_mtime.tv_sec) +
                                                  std::chrono::nanoseconds(status.stx_mtime.tv_nsec));
        }
        if (entry.isSymbolicLink) {
            const int error = readLinkTarget(parentFd, name, entry.linkTarget);
            if (error != 0) {
                if (isSkippable(error)) {
                    return;
                }
                throw CopyError::posix(error, entry.url);
            }
        }

        try {
            visit_(entry);
        } catch (...) {
            auto error = CopyError::fromCurrentException();
            if (!(skipMissing_ && isMissingFileError(error))) {
                throw error;
            }
        }

        if (entry.isDirectory) {
            descend(name, entry);
        }
    }

    // Returns 0 or the errno of the failed read.
    static int readLinkTarget(int parentFd, const std::string& name, std::optional<std::string>& target) {
        // readlinkat cuts off a long text silently, so a completely filled buffer may be truncated
        // and is retried at double size. A text of 300 bytes fills 256, then fits in 512; one of
        // exactly 256 bytes also takes the second round.
        std::string buffer(256, '\0');
        while (true) {
            const ssize_t length = ::readlinkat(parentFd, name.c_str(), buffer.data(), buffer.size());
            if (length < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            if (static_cast<std::size_t>(length) < buffer.size()) {
                buffer.resize(static_cast<std::size_t>(length));
                target = std::move(buffer);
                return 0;
            }
            buffer.resize(buffer.size() * 2);
        }
    }

    void descend(const std::string& name, const SourceEntry& entry) {
        // Makes room before the child is opened, so the levels together hold at most maxOpenLevels
        // descriptors, with rootFd_ on top of that.
        releaseDescriptorsBeyondLimit();
        // O_NOFOLLOW: a folder swapped for a link since it was examined is not entered.
        const int fd = openDirectoryAt(levels_.back().directoryFd(), name.c_str());
        if (fd < 0) {
            const int error = errno;
            if (isSkippable(error)) {
                return;
            }
            throwReadFolderFailure(entry.url, CopyError::posix(error, entry.url));
        }
        DIR* stream = ::fdopendir(fd);
        if (!stream) {
            // Saved first because close may change errno. After a failed fdopendir the descriptor
            // is still ours to close; after a successful one closedir does it.
            const int error = errno;
            ::close(fd);
            throwReadFolderFailure(entry.url, CopyError::posix(error, entry.url));
        }
        Level level;
        level.url = entry.url;
        level.relativePath = entry.relativePath;
        level.stream.reset(stream);
        levels_.push_back(std::move(level));
    }

    // With 32 levels open, the root level is buffered and closed, leaving 31 plus the new child.
    // One folder deeper the root is passed over as already closed and the next level gives way.
    void releaseDescriptorsBeyondLimit() {
        std::size_t open = 0;
        for (const auto& level : levels_) {
            open += level.holdsDescriptor() ? 1 : 0;
        }
        // The innermost level is needed to open the new child; the outermost ones are resumed last.
        for (std::size_t i = 0; open >= maxOpenLevels && i + 1 < levels_.size(); ++i) {
            auto& level = levels_[i];
            if (!level.holdsDescriptor()) {
                continue;
            }
            if (!level.buffered) {
                // Reads the stream to its end before buffered is set, since nextName switches to
                // memory as soon as the flag is true.
                while (auto name = nextName(level)) {
                    level.names.push_back(std::move(*name));
                }
                level.buffered = true;
            }
            level.stream.reset();
            level.fd.reset();
            --open;
        }
    }

    // Opens a buffered level again, component by component from the root, never through a link.
    // False when it has vanished and the policy skips it.
    bool reopen(Level& level) {
        // Works for the root level too: its relative path is empty, so the loop is skipped and the
        // root itself is the result.
        int fd = openDirectoryAt(rootFd_.get(), ".");
        UniqueFd current(fd);
        int error = fd < 0 ? errno : 0;
        std::string_view rest = level.relativePath;
        // For "a/b" this opens a under the root, then b under a; the reset replaces each parent
        // only after its child was opened. A failed open leaves current empty and ends the loop,
        // with its errno already kept in error.
        while (current && !rest.empty()) {
            const auto slash = rest.find('/');
            const std::string component(rest.substr(0, slash));
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
            fd = openDirectoryAt(current.get(), component.c_str());
            error = fd < 0 ? errno : 0;
            current.reset(fd);
        }
        if (!current) {
            if (isSkippable(error)) {
                return false;
            }
            throwReadFolderFailure(level.url, CopyError::posix(error, level.url));
        }
        level.fd = std::move(current);
        return true;
    }

    const std::filesystem::path& root_;
    CopyRunController* control_;
    const bool skipMissing_;
    const SourceEntryVisitor& visit_;
    UniqueFd rootFd_;
    std::vector<Level> levels_;
};

} // namespace

void enumerateSourceEntries(const std::filesystem::path& root, CopyRunController* control,
                            MissingSourceFilePolicy policy, const SourceEntryVisitor& visit) {
    const platform::DriveClaim::Use onSource(platform::DriveSide::source);
    Walker(root, control, policy, visit).run();
}

SourceEntryVisitor collectSourceEntries(std::vector<SourceEntry>& entries) {
    // The visitor refers to the caller's vector, which must outlive it.
    return [&entries](const SourceEntry& entry) {
        entries.push_back(entry);
    };
}

bool isMissingFileError(const CopyError& error) {
    const auto* system = error.systemError();
    if (!system) {
        return false;
    }
    switch (system->domain) {
    case ErrorDomain::cocoa:
        return system->code == cocoa::fileNoSuchFile || system->code == cocoa::fileReadNoSuchFile;
    case ErrorDomain::posix:
        return system->code == ENOENT;
    case ErrorDomain::brimvale:
        return false;
    }
    return false;
}

bool itemExistsOrIsSymbolicLink(const std::filesystem::path& path) {
    const platform::DriveClaim::Use onSource(platform::DriveSide::source);
    struct ::stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        return true;
    }
    // stat also fails for a link whose target cannot be reached, so lstat looks at the link
    // itself. An item that is no link and fails stat, for lack of permission for instance, counts
    // as absent.
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

} // namespace brimvale
