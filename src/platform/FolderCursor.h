#pragma once

#include "platform/DirectoryHandle.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace brimvale::platform {

// Walks the items of a tree folder by folder: the folder holding the last item asked for stays open,
// so the items of one folder are reached without opening their folder again for each. Relative paths
// and failures as DirectoryHandle's.
class FolderCursor final {
public:
    // `root` must outlive the cursor.
    explicit FolderCursor(const DirectoryHandle& root) : root_(root) {}

    // The folder holding `relative`: the root itself for a name directly in it.
    const DirectoryHandle& folderOf(const std::filesystem::path& relative);
    // As DirectoryHandle::statItem; nullopt also when the folder holding it is missing.
    std::optional<struct ::statx> statItem(const std::filesystem::path& relative);

private:
    const DirectoryHandle& root_;
    std::string folderPath_;
    std::optional<DirectoryHandle> folder_;
};

} // namespace brimvale::platform
