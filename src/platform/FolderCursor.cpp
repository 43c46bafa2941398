/*
 * Finds the folder of each relative path through a one-entry cache, so a run of items with the
 * same parent opens that folder once.
 */
#include "platform/FolderCursor.h"

#include "platform/SystemError.h"

#include <cerrno>

namespace brimvale::platform {

const DirectoryHandle& FolderCursor::folderOf(const std::filesystem::path& relative) {
    const std::filesystem::path parent = relative.parent_path();
    if (parent.empty()) {
        return root_;
    }
    if (!folder_ || folderPath_ != parent.native()) {
        // Emptied before the open, so that if it throws, the next call opens again even though
        // folderPath_ still names the older folder.
        folder_.reset();
        folder_ = root_.openDirectory(parent);
        folderPath_ = parent.native();
    }
    return *folder_;
}

std::optional<struct ::statx> FolderCursor::statItem(const std::filesystem::path& relative) {
    const DirectoryHandle* folder = nullptr;
    try {
        folder = &folderOf(relative);
    } catch (const SystemError& error) {
        if (error.domain == ErrorDomain::posix && error.code == ENOENT) {
            return std::nullopt;
        }
        throw;
    }
    return folder->statItem(relative.filename());
}

} // namespace brimvale::platform
