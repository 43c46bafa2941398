/*
 * Turns a destination path into one line of text about its volume, and appends warnings when that
 * volume is read-only or short of space. The path is first walked up to something that exists,
 * because a volume can only be asked about through an existing path. The volume is then read once,
 * and both the line and the warnings come from that reading. A size that could not be read shows
 * as unknown, and without a free size no space warning is raised.
 */
#include "model/DestinationHealth.h"

#include "platform/ByteCountFormatter.h"
#include "platform/DisplayedText.h"
#include "platform/PathText.h"
#include "platform/VolumeFormatName.h"
#include "platform/VolumeProbe.h"

#include <array>
#include <cerrno>
#include <limits>
#include <sys/statvfs.h>
#include <system_error>
#include <utility>

namespace brimvale {

namespace {

constexpr std::int64_t maxBytes = std::numeric_limits<std::int64_t>::max();

// The builtin catches a product beyond 64 unsigned bits; the second test catches one that fits
// there but not in the signed result.
std::int64_t saturatedProduct(unsigned long long a, unsigned long long b) {
    unsigned long long product = 0;
    if (__builtin_mul_overflow(a, b, &product) || product > static_cast<unsigned long long>(maxBytes)) {
        return maxBytes;
    }
    return static_cast<std::int64_t>(product);
}

// A negative size becomes an absent one, so it is shown as unknown and not compared with the
// required bytes.
std::optional<std::int64_t> nonNegative(std::int64_t value) {
    if (value < 0) {
        return std::nullopt;
    }
    return value;
}

// The size test keeps the root "/" itself, while "/media/card//" becomes "/media/card".
std::filesystem::path withoutTrailingSeparators(std::filesystem::path path) {
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

} // namespace

DestinationVolumeReading readDestinationVolume(const std::filesystem::path& probe) {
    DestinationVolumeReading reading;
    if (auto volume = platform::probeVolume(probe)) {
        reading.availableBytes = nonNegative(volume->availableBytes);
        reading.totalBytes = nonNegative(volume->capacityBytes);
        reading.format = volumeFormatName(volume->fsType);
        reading.isLocal = !volume->isNetwork;
        reading.isReadOnly = volume->isReadOnly;
        return reading;
    }
    // Fallback when the probe finds no volume: statvfs gives the sizes and the read-only flag, so
    // format and isLocal stay absent. If it fails as well, the reading keeps its defaults.
    struct statvfs info {};
    int result = 0;
    // A signal can interrupt the call before it has an answer, so only EINTR is tried again.
    do {
        result = ::statvfs(probe.c_str(), &info);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        // f_bavail counts the blocks open to unprivileged users, leaving out those reserved for
        // root; f_frsize is the unit of both block counts.
        reading.availableBytes = saturatedProduct(info.f_bavail, info.f_frsize);
        reading.totalBytes = saturatedProduct(info.f_blocks, info.f_frsize);
        reading.isReadOnly = (info.f_flag & ST_RDONLY) != 0;
    }
    return reading;
}

std::filesystem::path existingFilesystemPath(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path current = std::filesystem::absolute(path, error);
    if (error) {
        current = path;
    }
    // Unlike canonical, this accepts a path whose last parts do not exist yet; if it fails, the
    // path is only normalised as text.
    auto resolved = std::filesystem::weakly_canonical(current, error);
    current = withoutTrailingSeparators(error ? current.lexically_normal() : resolved);
    while (true) {
        std::error_code statusError;
        const auto status = std::filesystem::symlink_status(current, statusError);
        if (std::filesystem::exists(status)) {
            return current;
        }
        // With only "/mnt/card" existing, "/mnt/card/Job/Day1" takes two steps up. The walk ends
        // at the latest at the root, which is its own parent, or where a relative path has no
        // parent left.
        auto parent = current.parent_path();
        if (parent.empty() || parent == current) {
            return current;
        }
        current = std::move(parent);
    }
}

std::int64_t freeSpaceMargin(std::int64_t requiredBytes) {
    const double margin = static_cast<double>(requiredBytes) * 1.1;
    // 2^63 is exactly representable; anything at or above it would overflow the conversion.
    if (margin >= 9223372036854775808.0) {
        return maxBytes;
    }
    if (margin <= -9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(margin);
}

std::string destinationHealthText(const std::filesystem::path& destination, std::int64_t requiredBytes,
                                  std::string_view label, std::vector<PreflightWarning>& warnings,
                                  const DestinationVolumeReader& readVolume) {
    const auto probe = existingFilesystemPath(destination);
    const DestinationVolumeReading volume = readVolume ? readVolume(probe) : DestinationVolumeReading{};

    if (volume.isReadOnly) {
        warnings.push_back(
            {PreflightWarningKind::readOnlyDestination, std::string(label) + " destination is read-only"});
    }
    // For 1000 required bytes, 900 free is not enough, 1050 gives the margin warning and 1100
    // gives none, so at most one space warning is added.
    if (volume.availableBytes && requiredBytes > 0) {
        const std::int64_t freeBytes = *volume.availableBytes;
        if (freeBytes < requiredBytes) {
            warnings.push_back({PreflightWarningKind::notEnoughSpace,
                                std::string(label) + " destination does not have enough free space"});
        } else if (freeBytes < freeSpaceMargin(requiredBytes)) {
            warnings.push_back({PreflightWarningKind::smallSpaceMargin,
                                std::string(label) + " destination has less than 10% free-space margin"});
        }
    }

    std::string line(label);
    line += ": ";
    // The name comes from the destination asked for, not from the existing parent that was probed.
    line += displayedLastPathComponent(destination);
    line += ", ";
    line += volume.availableBytes ? platform::formatByteCount(*volume.availableBytes) : "unknown";
    line += " free of ";
    line += volume.totalBytes ? platform::formatByteCount(*volume.totalBytes) : "unknown total";
    line += ", ";
    line += volume.format.value_or("Unknown format");
    // Said only when the volume is known not to be local; an absent value adds nothing.
    if (volume.isLocal.has_value() && !*volume.isLocal) {
        line += ", network volume";
    }
    return line;
}

DestinationHealthReport describeDestinationHealth(const std::filesystem::path& destination,
                                                  std::int64_t requiredBytes, std::string_view label,
                                                  const DestinationVolumeReader& readVolume) {
    DestinationHealthReport report;
    report.text = destinationHealthText(destination, requiredBytes, label, report.warnings, readVolume);
    return report;
}

} // namespace brimvale
