#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace brimvale {

// What is known about the volume holding a path; an absent value could not be read.
struct VolumeTraits {
    std::optional<std::filesystem::path> volumeRoot;
    std::optional<bool> isLocal;
    std::optional<bool> isInternal;
    std::optional<bool> isRemovable;
    std::optional<bool> isEjectable;
};

using VolumeTraitsReader = std::function<VolumeTraits(const std::filesystem::path&)>;

// The system's reading: the mount table, and sysfs for the block device's bus and removable flag.
// Everything absent when the path's volume cannot be determined.
VolumeTraits readVolumeTraits(const std::filesystem::path& path);

// Local, known not internal, and removable or (failing that) ejectable.
bool isEjectableSource(const VolumeTraits& traits);

} // namespace brimvale
