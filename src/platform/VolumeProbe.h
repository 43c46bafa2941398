#pragma once

#include "platform/MountTable.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::platform {

struct VolumeInfo {
    // The mount point.
    std::filesystem::path root;
    std::optional<std::string> uuid;
    // Network and FUSE filesystems: the mount source, e.g. "//server/share" or "host:/export".
    std::optional<std::string> remountSource;
    std::string fsType;
    std::string deviceSource;
    // The block device when there is one, else the mount's device numbers.
    unsigned major = 0;
    unsigned minor = 0;
    bool isReadOnly = false;
    bool isNetwork = false;
    std::int64_t capacityBytes = 0;
    std::int64_t availableBytes = 0;
};

bool isNetworkFilesystem(std::string_view fsType);
// The mount source for network and FUSE mounts, nullopt for others.
std::optional<std::string> remountSourceFor(const MountEntry& mount);

// These call into the drive, which may hang: never on the UI thread (see UiThread.h).
// Never throws; nullopt when the path cannot be resolved or no mount holds it.
std::optional<VolumeInfo> probeVolume(const std::filesystem::path& path);
std::optional<VolumeInfo> probeVolume(const std::filesystem::path& path,
                                      const std::vector<MountEntry>& mounts);

// For frequent availability checks: re-reads the mount table and probes again only when it changed.
// A block device that has gone while its mount is still listed gives nullopt. No capacity figures; a
// mount point of the table is not looked up on its drive. Never throws; thread-safe.
std::optional<VolumeInfo> probeVolumeCached(const std::filesystem::path& path);

} // namespace brimvale::platform
