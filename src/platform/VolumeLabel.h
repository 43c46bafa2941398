#pragma once

#include "platform/VolumeProbe.h"

#include <optional>
#include <string>

namespace brimvale::platform {

// A value the superblock of a block device states ("UUID", "LABEL"), read with libblkid from
// /dev/block/<major>:<minor>, else from `deviceSource` when that is the same device. Nothing when neither
// is readable or the value is missing or empty.
std::optional<std::string> superblockValue(unsigned major, unsigned minor, const std::string& deviceSource,
                                           const char* key);

// The filesystem's own label, read from the volume's block device; nothing for volumes without a block
// device, without a label, or whose device cannot be read.
std::optional<std::string> filesystemLabel(const VolumeInfo& volume);

} // namespace brimvale::platform
