/*
 * Finds out what kind of drive a path lies on and decides whether it counts as an ejectable
 * source. The volume probe gives the root, the network flag and the device number, and sysfs gives
 * the rest. Traits that cannot be read stay absent, and isEjectableSource has to judge with those
 * gaps.
 */
#include "model/VolumeTraits.h"

#include "platform/VolumeProbe.h"

#include <array>
#include <fstream>
#include <string>
#include <system_error>

namespace brimvale {

namespace {

std::optional<std::string> readFirstLine(const std::filesystem::path& file) {
    std::ifstream stream(file);
    std::string line;
    if (!stream || !std::getline(stream, line)) {
        return std::nullopt;
    }
    return line;
}

} // namespace

VolumeTraits readVolumeTraits(const std::filesystem::path& path) {
    VolumeTraits traits;
    const std::optional<platform::VolumeInfo> volume = platform::probeVolume(path);
    if (!volume) {
        return traits;
    }
    traits.volumeRoot = volume->root.lexically_normal();
    traits.isLocal = !volume->isNetwork;
    if (volume->isNetwork || volume->major == 0) {
        // No block device behind it: nothing to eject.
        traits.isInternal = volume->isNetwork ? std::optional<bool>{} : std::optional<bool>{true};
        traits.isRemovable = false;
        traits.isEjectable = false;
        return traits;
    }
    std::error_code error;
    // Device 8:17 gives /sys/dev/block/8:17, a link. Its resolved path runs through the buses the
    // device hangs on, which the search below relies on.
    const std::filesystem::path link = std::filesystem::path("/sys/dev/block") /
                                       (std::to_string(volume->major) + ":" + std::to_string(volume->minor));
    std::filesystem::path device = std::filesystem::canonical(link, error);
    if (error) {
        return traits;
    }
    // A partition's folder lies inside that of its disk, and the removable flag belongs to the
    // disk, so step up one level.
    if (std::filesystem::exists(device / "partition", error)) {
        device = device.parent_path();
    }
    if (const auto removable = readFirstLine(device / "removable")) {
        traits.isRemovable = *removable == "1";
    }
    // Drives reached over these buses are the ones a user plugs in and takes away.
    const std::string devicePath = device.native();
    constexpr std::array externalBuses{"/usb", "/mmc", "/firewire", "/thunderbolt", "/memstick"};
    bool external = false;
    for (const char* bus : externalBuses) {
        external = external || devicePath.find(bus) != std::string::npos;
    }
    traits.isInternal = !external;
    traits.isEjectable = external;
    return traits;
}

bool isEjectableSource(const VolumeTraits& traits) {
    // An absent isLocal or isInternal refuses the source.
    if (!traits.isLocal.value_or(false) || !traits.isInternal.has_value() || *traits.isInternal) {
        return false;
    }
    // A known false does not settle it: a USB disk whose flag reads "0" still passes through
    // isEjectable.
    if (traits.isRemovable.has_value()) {
        if (*traits.isRemovable) {
            return true;
        }
    }
    return traits.isEjectable.value_or(false);
}

} // namespace brimvale
