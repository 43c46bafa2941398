/*
 * Walks a folder tree through open descriptors instead of full paths. walkTree opens the root, and
 * Walker then lists a folder, describes each item, asks the visitor about it and recurses into
 * real folders. A false from walkFolder travels up through the recursion and ends the walk,
 * whereas a folder that fails is reported and its siblings are still visited.
 */
#include "model/TreeWalk.h"

#include "platform/DirectoryStream.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brimvale {

namespace {

// The names in a folder, "." and ".." left out; errno when the listing fails.
std::optional<std::vector<std::string>> listNames(int folderFd, int& error) {
    // The directory stream takes over the descriptor it is given and closes it, but the caller
    // still needs folderFd for fstatat and openat, so the stream gets a duplicate.
    const int listingFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (listingFd < 0) {
        error = errno;
        return std::nullopt;
    }
    platform::DirectoryStream directory(::fdopendir(listingFd));
    if (!directory) {
        // Saved before close, which may overwrite errno. A failed fdopendir has not taken the
        // descriptor, so it must be closed here.
        error = errno;
        ::close(listingFd);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (true) {
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        const dirent* item = ::readdir(directory.get());
        if (item == nullptr) {
            if (errno != 0) {
                error = errno;
                return std::nullopt;
            }
            return names;
        }
        const std::string_view name(item->d_name);
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
}

// When the attributes cannot be read, the kind stays unknown and the size 0. The item is still
// shown to the visitor but not entered.
TreeWalkEntry describe(int folderFd, std::string name, std::string relativePath) {
    TreeWalkEntry entry;
    entry.name = std::move(name);
    entry.relativePath = std::move(relativePath);
    struct stat status {};
    if (::fstatat(folderFd, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        entry.error = errno;
        return entry;
    }
    if (S_ISDIR(status.st_mode)) {
        entry.kind = TreeWalkEntry::Kind::directory;
    } else if (S_ISREG(status.st_mode)) {
        entry.kind = TreeWalkEntry::Kind::regularFile;
    } else if (S_ISLNK(status.st_mode)) {
        entry.kind = TreeWalkEntry::Kind::symbolicLink;
    } else {
        entry.kind = TreeWalkEntry::Kind::other;
    }
    entry.size = static_cast<std::int64_t>(status.st_size);
    return entry;
}

class Walker final {
public:
    Walker(const TreeWalkVisitor& visitor, std::stop_token stop)
        : visitor_(visitor), stop_(std::move(stop)) {}

    // False once the walk must end.
    bool walkFolder(int folderFd, const std::string& relativePath) {
        int error = 0;
        // The names are read in full before the first visit, so what a visitor adds or removes in
        // the folder does not disturb this loop.
        const auto names = listNames(folderFd, error);
        if (!names) {
            if (visitor_.folderFailed) {
                visitor_.folderFailed(relativePath, error);
            }
            return true;
        }
        for (const std::string& name : *names) {
            if (stop_.stop_requested()) {
                return false;
            }
            // Skipping a hidden folder here leaves out its whole contents too.
            if (!visitor_.includeHidden && name.front() == '.') {
                continue;
            }
            TreeWalkEntry entry =
                describe(folderFd, name, relativePath.empty() ? name : relativePath + "/" + name);
            const TreeWalkStep step = visitor_.visit ? visitor_.visit(entry) : TreeWalkStep::proceed;
            if (step == TreeWalkStep::stop) {
                return false;
            }
            if (step == TreeWalkStep::skipContents || entry.kind != TreeWalkEntry::Kind::directory) {
                continue;
            }
            // O_NOFOLLOW: a folder swapped for a link since it was examined is not entered.
            platform::UniqueFd child(
                ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child) {
                if (visitor_.folderFailed) {
                    visitor_.folderFailed(entry.relativePath, errno);
                }
                continue;
            }
            if (!walkFolder(child.get(), entry.relativePath)) {
                return false;
            }
        }
        return true;
    }

private:
    // Held by reference, so the visitor must outlive the walk.
    const TreeWalkVisitor& visitor_;
    std::stop_token stop_;
};

} // namespace

bool walkTree(const std::filesystem::path& root, const TreeWalkVisitor& visitor, std::stop_token stop) {
    platform::UniqueFd rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd) {
        return false;
    }
    // The result is dropped: a walk ended early by the visitor or the stop token also returns
    // true.
    Walker(visitor, std::move(stop)).walkFolder(rootFd.get(), {});
    return true;
}

} // namespace brimvale
