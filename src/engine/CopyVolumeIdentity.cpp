/*
 * Recognises a volume by its root path and, where known, by its UUID or remount source. Identities
 * are built from a volume probe, and isAvailable probes again and compares the fresh identity with
 * the stored one.
 */
#include "engine/CopyVolumeIdentity.h"

#include "platform/VolumeProbe.h"

namespace brimvale {

namespace {

std::filesystem::path standardised(const std::filesystem::path& path) {
    std::filesystem::path result = path.lexically_normal();
    // "/media/card/" has an empty file name after normalising, so parent_path turns it into
    // "/media/card". The root "/" has no relative path and is left alone.
    if (!result.has_filename() && result.has_relative_path()) {
        result = result.parent_path();
    }
    return result;
}

} // namespace

CopyVolumeIdentity CopyVolumeIdentity::fromVolume(const platform::VolumeInfo& volume) {
    return {standardised(volume.root), volume.uuid, volume.remountSource};
}

std::optional<CopyVolumeIdentity> CopyVolumeIdentity::capture(const std::filesystem::path& at) {
    const auto volume = platform::probeVolume(at);
    if (!volume || volume->root.empty()) {
        return std::nullopt;
    }
    return fromVolume(*volume);
}

bool CopyVolumeIdentity::isAvailable() const {
    const auto volume = platform::probeVolumeCached(url);
    return matches(volume ? std::optional<CopyVolumeIdentity>(fromVolume(*volume)) : std::nullopt);
}

bool CopyVolumeIdentity::matches(const std::optional<CopyVolumeIdentity>& current) const {
    if (!current || current->url != url) {
        return false;
    }
    // A known UUID decides alone, and remountURL is then ignored. With neither of them stored, the
    // same root path is enough.
    if (uuid) {
        return current->uuid == uuid;
    }
    if (!remountURL) {
        return true;
    }
    return current->remountURL == remountURL;
}

} // namespace brimvale

std::size_t std::hash<brimvale::CopyVolumeIdentity>::operator()(
    const brimvale::CopyVolumeIdentity& identity) const noexcept {
    std::size_t seed = std::hash<std::string>()(identity.url.native());
    const auto combine = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    // An absent field mixes in a fixed value, so identities with equal fields always hash alike.
    combine(identity.uuid ? std::hash<std::string>()(*identity.uuid) : 0x51);
    combine(identity.remountURL ? std::hash<std::string>()(*identity.remountURL) : 0x77);
    return seed;
}
