#pragma once

#include <string>
#include <string_view>

namespace brimvale::platform {

// Neutral display name of a filesystem type ("ext4", "FAT32", "exFAT", "NTFS", "NFS", "SMB", ...);
// an unknown type shows as itself, an empty one as "Unknown format".
std::string volumeFormatName(std::string_view fsType);

} // namespace brimvale::platform
