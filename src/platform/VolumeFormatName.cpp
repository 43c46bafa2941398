/*
 * Turns a filesystem type into a display name by an exact, case-sensitive search of a small table,
 * so "EXT4" matches nothing and comes back unchanged.
 */
#include "platform/VolumeFormatName.h"

#include <array>
#include <utility>

namespace brimvale::platform {

std::string volumeFormatName(std::string_view fsType) {
    // The size must follow the number of entries: too small does not compile, too large leaves
    // empty pairs at the end.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 27> names{{
        {"ext2", "ext2"},        {"ext3", "ext3"},       {"ext4", "ext4"},    {"vfat", "FAT32"},
        {"msdos", "FAT"},        {"exfat", "exFAT"},     {"ntfs", "NTFS"},    {"ntfs3", "NTFS"},
        {"fuseblk", "FUSE"},     {"btrfs", "Btrfs"},     {"xfs", "XFS"},      {"f2fs", "F2FS"},
        {"zfs", "ZFS"},          {"apfs", "APFS"},       {"hfsplus", "HFS+"}, {"hfs", "HFS"},
        {"iso9660", "ISO 9660"}, {"udf", "UDF"},         {"nfs", "NFS"},      {"nfs4", "NFS"},
        {"cifs", "SMB"},         {"smb3", "SMB"},        {"smbfs", "SMB"},    {"fuse.sshfs", "SSHFS"},
        {"tmpfs", "tmpfs"},      {"overlay", "overlay"}, {"9p", "9P"},
    }};
    // Answered before the search, since the fallback would show an empty name.
    if (fsType.empty()) {
        return "Unknown format";
    }
    for (const auto& [type, name] : names) {
        if (type == fsType) {
            return std::string(name);
        }
    }
    return std::string(fsType);
}

} // namespace brimvale::platform
