#pragma once

#include <filesystem>

namespace brimvale {

// Whether `inner` is `outer` or lies somewhere beneath it, judged by the items themselves (device and
// inode) rather than by spelling, so symbolic links, bind mounts and case-insensitive filesystems
// cannot disguise it. False when `outer` does not exist.
bool isSameOrInside(const std::filesystem::path& inner, const std::filesystem::path& outer);

// Whether the two folders are one folder.
bool isSameItem(const std::filesystem::path& first, const std::filesystem::path& second);

} // namespace brimvale
