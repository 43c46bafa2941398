#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

namespace brimvale {

// One item met by a walk. Links are reported as links and never followed.
struct TreeWalkEntry {
    enum class Kind { directory, regularFile, symbolicLink, other, unknown };

    // "/"-separated, relative to the walked root.
    std::string relativePath;
    std::string name;
    Kind kind = Kind::unknown;
    std::int64_t size = 0;
    // errno of the failed attribute read when kind is unknown.
    int error = 0;
};

enum class TreeWalkStep { proceed, skipContents, stop };

struct TreeWalkVisitor {
    // Called for every item, folders before their contents. Without it every item is proceeded over.
    std::function<TreeWalkStep(const TreeWalkEntry&)> visit;
    // A folder (the root included, relativePath empty) whose contents could not be listed.
    std::function<void(const std::string& relativePath, int error)> folderFailed;
    bool includeHidden = true;
};

// Walks the folder at `root` depth first, each folder's items in the order the file system lists them.
// The root itself may be a link to a folder; below it no link is followed, so a walk always ends.
// Returns false when the root cannot be opened as a folder (folderFailed is not called then).
bool walkTree(const std::filesystem::path& root, const TreeWalkVisitor& visitor, std::stop_token stop = {});

} // namespace brimvale
