/*
 * Reads a value such as the label from a block device's superblock through libblkid. The device
 * node is first matched against the expected numbers, and each failure gives nullopt.
 */
#include "platform/VolumeLabel.h"

#include <blkid/blkid.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace brimvale::platform {

std::optional<std::string> superblockValue(unsigned major, unsigned minor, const std::string& deviceSource,
                                           const char* key) {
    // Device 8:1 becomes /dev/block/8:1; the mount's source serves when that entry is absent.
    std::string devicePath = "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    if (::access(devicePath.c_str(), F_OK) != 0) {
        devicePath = deviceSource;
    }
    struct ::stat status {};
    // A path can name another device, whose label would then be wrongly shown.
    if (::stat(devicePath.c_str(), &status) != 0 || !S_ISBLK(status.st_mode) ||
        ::major(status.st_rdev) != major || ::minor(status.st_rdev) != minor) {
        return std::nullopt;
    }
    const std::unique_ptr<blkid_struct_probe, decltype(&blkid_free_probe)> probe(
        blkid_new_probe_from_filename(devicePath.c_str()), &blkid_free_probe);
    if (!probe) {
        return std::nullopt;
    }
    blkid_probe_enable_superblocks(probe.get(), 1);
    // Only what these flags request is collected, so a new kind of key needs its flag here.
    blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_UUID | BLKID_SUBLKS_LABEL);
    if (blkid_do_safeprobe(probe.get()) != 0) {
        return std::nullopt;
    }
    const char* value = nullptr;
    std::size_t length = 0;
    if (blkid_probe_lookup_value(probe.get(), key, &value, &length) != 0 || !value || !*value) {
        return std::nullopt;
    }
    // Copied because the value belongs to the probe, which is freed on return.
    return std::string(value);
}

std::optional<std::string> filesystemLabel(const VolumeInfo& volume) {
    // Major 0 marks filesystems without a block device, such as tmpfs.
    if (volume.isNetwork || volume.major == 0) {
        return std::nullopt;
    }
    return superblockValue(volume.major, volume.minor, volume.deviceSource, "LABEL");
}

} // namespace brimvale::platform
