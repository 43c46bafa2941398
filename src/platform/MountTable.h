#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::platform {

// One line of /proc/self/mountinfo.
struct MountEntry {
    std::filesystem::path mountPoint;
    std::string fsType;
    std::string source;
    // The per-mount options (e.g. "rw,nosuid,relatime").
    std::string options;
    unsigned major = 0;
    unsigned minor = 0;
    int mountId = 0;
    // The filesystem's own options; an overlay names its layers here ("lowerdir=...,upperdir=...").
    std::string superOptions;

    bool operator==(const MountEntry&) const = default;
};

// Malformed lines are skipped. Octal escapes (\040 \011 \012 \134) are decoded.
std::vector<MountEntry> parseMountInfo(std::string_view text);
// An unreadable file gives an empty table.
std::vector<MountEntry> readMountTable(const std::filesystem::path& file = "/proc/self/mountinfo");
// The mount holding absolutePath (already resolved): longest mount point that is a prefix at a
// component boundary; of equal mount points the later one, which is stacked on top.
std::optional<MountEntry> findMountFor(const std::vector<MountEntry>& mounts,
                                       const std::filesystem::path& absolutePath);
// The folders an overlay mount stacks, from its super options: the upper one (absent when read-only),
// then the lower ones from the top. Empty for any other mount.
struct OverlayLayers {
    std::optional<std::filesystem::path> upper;
    std::vector<std::filesystem::path> lower;
};
OverlayLayers overlayLayers(const MountEntry& mount);

} // namespace brimvale::platform
