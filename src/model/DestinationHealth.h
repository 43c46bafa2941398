#pragma once

#include "engine/PreflightSummary.h"
#include "platform/VolumeFormatName.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale {

// What could be read about the volume holding a destination; an absent value was unreadable.
struct DestinationVolumeReading {
    std::optional<std::int64_t> availableBytes;
    std::optional<std::int64_t> totalBytes;
    std::optional<std::string> format;
    std::optional<bool> isLocal;
    // An unreadable flag counts as writable.
    bool isReadOnly = false;
};

// Reads the volume facts at an existing path; the seam tests replace to get exact figures.
using DestinationVolumeReader = std::function<DestinationVolumeReading(const std::filesystem::path& probe)>;

// The system's reading: the mount table and statvfs.
DestinationVolumeReading readDestinationVolume(const std::filesystem::path& probe);

using platform::volumeFormatName;

// The nearest existing path at or above `path`, with symbolic links resolved.
std::filesystem::path existingFilesystemPath(const std::filesystem::path& path);

// requiredBytes × 1.1 truncated toward zero, saturated at the largest 64-bit value.
std::int64_t freeSpaceMargin(std::int64_t requiredBytes);

// The destination line ("Primary: Footage, 1.5 GB free of 2 TB, ext4"); appends the read-only and
// space warnings of this destination to `warnings`.
std::string destinationHealthText(const std::filesystem::path& destination, std::int64_t requiredBytes,
                                  std::string_view label, std::vector<PreflightWarning>& warnings,
                                  const DestinationVolumeReader& readVolume = readDestinationVolume);

struct DestinationHealthReport {
    std::string text;
    std::vector<PreflightWarning> warnings;
};

DestinationHealthReport
describeDestinationHealth(const std::filesystem::path& destination, std::int64_t requiredBytes,
                          std::string_view label,
                          const DestinationVolumeReader& readVolume = readDestinationVolume);

} // namespace brimvale
