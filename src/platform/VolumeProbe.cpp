/*
 * Turns a path into a description of the mount that holds it: root, type, UUID, read-only state
 * and, on request, capacity. A probe resolves the path, finds its mount in the table, looks for a
 * block device behind that mount and then asks sysfs, udev and the drive about it. probeVolume
 * does this anew on each call, while probeVolumeCached keeps results in one process-wide cache
 * that is valid for a single text of the mount table. A cached block device is checked against
 * sysfs and its generation before it is reused. The probeVolume functions turn exceptions from
 * probing into nullopt.
 */
#include "platform/VolumeProbe.h"

#include "platform/UiThread.h"
#include "platform/VolumeLabel.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace brimvale::platform {

namespace {

// Compared with the whole type, so an entry must be spelled exactly as the mount table spells it.
constexpr std::array<std::string_view, 13> networkTypes = {"nfs",    "nfs4",  "cifs", "smb3", "smbfs",
                                                           "ncpfs",  "afs",   "ceph", "9p",   "glusterfs",
                                                           "lustre", "davfs", "coda"};
// Compared with what follows "fuse." in the type, so entries here carry no prefix.
constexpr std::array<std::string_view, 9> networkFuseTypes = {
    "sshfs", "rclone", "glusterfs", "s3fs", "gvfsd-fuse", "davfs2", "curlftpfs", "smbnetfs", "cephfs"};

struct BlockDevice {
    unsigned major = 0;
    unsigned minor = 0;
};

std::string deviceNumbers(const BlockDevice& device) {
    return std::to_string(device.major) + ":" + std::to_string(device.minor);
}

// The kernel lists a device here by its numbers, for example /sys/dev/block/8:1, only while it
// exists. The lookup stays within sysfs and asks the drive nothing.
bool isListedInSysfs(const BlockDevice& device) {
    const std::string sysPath = "/sys/dev/block/" + deviceNumbers(device);
    return ::access(sysPath.c_str(), F_OK) == 0;
}

// A device node named as the source wins over the mount's own numbers: a mount listed as 0:45 with
// the source /dev/sda2 gives the node's 8:2. stat follows links, so a source that links to a node
// works too.
std::optional<BlockDevice> blockDeviceOf(const MountEntry& mount) {
    if (mount.source.starts_with("/dev/")) {
        struct ::stat status {};
        if (::stat(mount.source.c_str(), &status) == 0 && S_ISBLK(status.st_mode)) {
            return BlockDevice{::major(status.st_rdev), ::minor(status.st_rdev)};
        }
    }
    // Filesystems such as btrfs report an anonymous device number, which sysfs does not list.
    if (mount.major != 0 && isListedInSysfs(BlockDevice{mount.major, mount.minor})) {
        return BlockDevice{mount.major, mount.minor};
    }
    return std::nullopt;
}

// Differs whenever another disk or medium has taken the device number: mount ids and device numbers
// are reused, so an identical mount table does not prove the same drive.
std::optional<std::string> deviceGeneration(const BlockDevice& device, const std::filesystem::path& root) {
    const std::string base = "/sys/dev/block/" + deviceNumbers(device);
    // A whole disk has the first file. A partition's sysfs entry is a link to a directory inside
    // its disk's, so ".." leads to the disk and the partition takes the disk's number.
    for (const char* file : {"/diskseq", "/../diskseq"}) {
        std::ifstream stream(base + file);
        std::string sequence;
        if (stream >> sequence) {
            return "diskseq " + sequence;
        }
    }
    struct ::statfs status {};
    if (::statfs(root.c_str(), &status) == 0) {
        // The prefixes keep the two kinds of value apart, so an fsid never compares equal to a
        // disk sequence number.
        return "fsid " + std::to_string(status.f_fsid.__val[0]) + " " +
               std::to_string(status.f_fsid.__val[1]);
    }
    return std::nullopt;
}

// Looks for the link whose target has the device's numbers; the link's own name is the UUID. Only
// opening the directory reports through `error`: a failure while stepping through it throws, and
// the public probe functions catch that.
std::optional<std::string> uuidFromLinks(const BlockDevice& device) {
    std::error_code error;
    std::filesystem::directory_iterator links("/dev/disk/by-uuid", error);
    if (error) {
        return std::nullopt;
    }
    for (const auto& link : links) {
        struct ::stat status {};
        if (::stat(link.path().c_str(), &status) == 0 && S_ISBLK(status.st_mode) &&
            ::major(status.st_rdev) == device.major && ::minor(status.st_rdev) == device.minor) {
            return link.path().filename().string();
        }
    }
    return std::nullopt;
}

std::optional<std::string> uuidFromUdevDatabase(const BlockDevice& device) {
    std::ifstream stream("/run/udev/data/b" + deviceNumbers(device));
    static constexpr std::string_view key = "E:ID_FS_UUID=";
    for (std::string line; std::getline(stream, line);) {
        // A line "E:ID_FS_UUID=1234-ABCD" gives "1234-ABCD"; the size check passes over a key
        // without a value.
        if (line.starts_with(key) && line.size() > key.size()) {
            return line.substr(key.size());
        }
    }
    return std::nullopt;
}

std::optional<std::string> uuidFromSuperblock(const BlockDevice& device, const MountEntry& mount) {
    return superblockValue(device.major, device.minor, mount.source, "UUID");
}

// Ordered by cost: the links and the udev database answer without reading the device, so its
// superblock is read only when both have nothing.
std::optional<std::string> uuidOf(const BlockDevice& device, const MountEntry& mount) {
    if (auto uuid = uuidFromLinks(device)) {
        return uuid;
    }
    if (auto uuid = uuidFromUdevDatabase(device)) {
        return uuid;
    }
    return uuidFromSuperblock(device, mount);
}

std::optional<std::filesystem::path> resolved(const std::filesystem::path& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) {
        return std::nullopt;
    }
    return std::filesystem::path(buffer);
}

bool hasReadOnlyOption(const std::string& options) {
    // Matches "ro" only as a whole option between commas: "rw,errors=remount-ro" is not read-only,
    // "ro,noatime" is.
    return options == "ro" || options.starts_with("ro,") || options.find(",ro,") != std::string::npos ||
           options.ends_with(",ro");
}

// What one probe found, in the form the cache keeps. An empty `info` means that the path did not
// resolve or no mount holds it. `generation` is only filled when `blockBacked` is true, and is
// later compared to notice a changed medium.
struct Probe {
    std::optional<VolumeInfo> info;
    bool blockBacked = false;
    std::optional<std::string> generation;
};

// The path with its links resolved. A mount point of the table is taken as it stands, which asks the
// drive nothing.
std::optional<std::filesystem::path> resolvedAgainst(const std::filesystem::path& path,
                                                     const std::vector<MountEntry>& mounts) {
    // Normalised as text alone, so "/mnt/a/../usb" matches the mount point "/mnt/usb" without a
    // file system call.
    const std::filesystem::path normal = path.lexically_normal();
    for (const MountEntry& mount : mounts) {
        if (mount.mountPoint == normal) {
            return normal;
        }
    }
    return resolved(path);
}

// `withSpace`: also reads the capacity figures, which asks the drive itself.
Probe probe(const std::filesystem::path& path, const std::vector<MountEntry>& mounts, bool withSpace = true) {
    const auto real = resolvedAgainst(path, mounts);
    if (!real) {
        return {};
    }
    const auto mount = findMountFor(mounts, *real);
    if (!mount) {
        return {};
    }
    VolumeInfo info;
    info.root = mount->mountPoint;
    info.fsType = mount->fsType;
    info.deviceSource = mount->source;
    info.isNetwork = isNetworkFilesystem(mount->fsType);
    info.remountSource = remountSourceFor(*mount);
    info.major = mount->major;
    info.minor = mount->minor;
    info.isReadOnly = hasReadOnlyOption(mount->options);
    const auto device = blockDeviceOf(*mount);
    if (device) {
        // The device's numbers replace the mount's, because probeVolumeCached rebuilds the device
        // from `info` for its later checks.
        info.major = device->major;
        info.minor = device->minor;
        info.uuid = uuidOf(*device, *mount);
    }
    struct ::statvfs space {};
    // Without `withSpace` both figures stay 0 and the read-only state rests on the mount options
    // alone. The flag read here can add read-only but does not clear it.
    if (withSpace && ::statvfs(real->c_str(), &space) == 0) {
        info.capacityBytes =
            static_cast<std::int64_t>(space.f_blocks) * static_cast<std::int64_t>(space.f_frsize);
        info.availableBytes =
            static_cast<std::int64_t>(space.f_bavail) * static_cast<std::int64_t>(space.f_frsize);
        info.isReadOnly = info.isReadOnly || (space.f_flag & ST_RDONLY) != 0;
    }
    const bool blockBacked = device && isListedInSysfs(*device);
    // Must come before the return, which moves `info` away while this still reads its root.
    std::optional<std::string> generation = blockBacked ? deviceGeneration(*device, info.root) : std::nullopt;
    return {std::move(info), blockBacked, std::move(generation)};
}

// Reads up to the end of the stream instead of asking for a size first, since files in /proc
// report a size of 0. A file that cannot be opened gives an empty string.
std::string readWholeFile(const char* path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

// `mutex` guards both other members. The entries in `byPath` belong to exactly the table text in
// `mountInfo`, so the two must change together under one lock.
struct ProbeCache {
    std::mutex mutex;
    std::string mountInfo;
    std::map<std::filesystem::path, Probe> byPath;
};

// Never destroyed: a thread left behind in a probe of a drive that hangs may return to it while the
// process exits.
ProbeCache& probeCache() {
    static ProbeCache* const cache = new ProbeCache;
    return *cache;
}

} // namespace

bool isNetworkFilesystem(std::string_view fsType) {
    for (const auto type : networkTypes) {
        if (fsType == type) {
            return true;
        }
    }
    if (fsType.starts_with("fuse.")) {
        // "fuse.sshfs" becomes "sshfs"; a plain "fuse" names no subtype and counts as local.
        const std::string_view subtype = fsType.substr(5);
        for (const auto type : networkFuseTypes) {
            if (subtype == type) {
                return true;
            }
        }
    }
    return false;
}

// Wider than isNetworkFilesystem: a "fuse." type outside the network list still gives its source.
std::optional<std::string> remountSourceFor(const MountEntry& mount) {
    // fuseblk sits on a block device and is recognised by its UUID instead.
    if (isNetworkFilesystem(mount.fsType) || mount.fsType == "fuse" || mount.fsType.starts_with("fuse.")) {
        return mount.source;
    }
    return std::nullopt;
}

std::optional<VolumeInfo> probeVolume(const std::filesystem::path& path,
                                      const std::vector<MountEntry>& mounts) {
    assertOffUiThread("probeVolume");
    try {
        return probe(path, mounts).info;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<VolumeInfo> probeVolume(const std::filesystem::path& path) {
    try {
        return probeVolume(path, readMountTable());
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<VolumeInfo> probeVolumeCached(const std::filesystem::path& path) {
    assertOffUiThread("probeVolumeCached");
    try {
        // This one text serves as the cache's validity check and as the table to parse, so a
        // result cannot be stored under a table it was not made from.
        const std::string mountInfo = readWholeFile("/proc/self/mountinfo");
        ProbeCache& cache = probeCache();
        std::optional<Probe> found;
        {
            std::lock_guard lock(cache.mutex);
            if (cache.mountInfo != mountInfo) {
                // Any difference in the table drops every entry, not just those of the mounts that
                // changed.
                cache.mountInfo = mountInfo;
                cache.byPath.clear();
            } else if (const auto it = cache.byPath.find(path); it != cache.byPath.end()) {
                // Copied out so that the lock can be released before the checks below, which may
                // have to wait for the drive.
                found = it->second;
            }
        }
        if (found && found->info && found->blockBacked) {
            const BlockDevice device{found->info->major, found->info->minor};
            // A pulled drive's mount can stay listed for a while; its device entry goes at once.
            if (!isListedInSysfs(device)) {
                return std::nullopt;
            }
            // The table is the same but another medium has taken the device number, so the entry
            // is dropped and the path probed again.
            if (deviceGeneration(device, found->info->root) != found->generation) {
                found.reset();
            }
        }
        if (!found) {
            // Probing may touch the drive; no lock is held meanwhile. Availability needs no capacity.
            found = probe(path, parseMountInfo(mountInfo), false);
            std::lock_guard lock(cache.mutex);
            // Another thread may have stored a newer table during the probe. This result then
            // belongs to the old one: it is still returned, but not cached.
            if (cache.mountInfo == mountInfo) {
                cache.byPath.insert_or_assign(path, *found);
            }
        }
        return found->info;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace brimvale::platform
