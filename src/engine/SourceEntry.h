#pragma once

#include "platform/FileTime.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace brimvale {

// One item of a walked folder tree.
struct SourceEntry {
    // The walked root joined with the relative path.
    std::filesystem::path url;
    // Below the walked root, "/"-separated, no leading "/"; the names' own bytes.
    std::string relativePath;
    bool isDirectory = false;
    bool isSymbolicLink = false;
    // 0 for directories and when the file system reports none.
    std::int64_t fileSize = 0;
    std::optional<platform::FileTime> modifiedAt;
    // The link's text as stored, for symbolic links only.
    std::optional<std::string> linkTarget;

    bool operator==(const SourceEntry&) const = default;
};

} // namespace brimvale
