#pragma once

#include <cstddef>

namespace brimvale {

// What a dropped or chosen folder is taken as.
enum class DropRole { source, destination, backupDestination };

inline constexpr std::size_t dropRoleCount = 3;

constexpr std::size_t dropRoleIndex(DropRole role) {
    return static_cast<std::size_t>(role);
}

} // namespace brimvale
