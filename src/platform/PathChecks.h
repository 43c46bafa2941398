#pragma once

#include <filesystem>
#include <system_error>

namespace brimvale::platform {

// Whether something is at `path`, following a link to what it names; an unreadable path counts as absent.
inline bool itemExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// Whether `path` is a folder or a link to one.
inline bool isFolder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

} // namespace brimvale::platform
