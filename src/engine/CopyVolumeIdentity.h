#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace brimvale {

namespace platform {
struct VolumeInfo;
}

// One drive a job depends on, and whether that same drive is mounted now.
struct CopyVolumeIdentity {
    // The volume's root (mount point).
    std::filesystem::path url;
    std::optional<std::string> uuid;
    // Network and FUSE volumes: the source they are mounted from.
    std::optional<std::string> remountURL;

    // nullopt when the volume cannot be determined. Never throws.
    static std::optional<CopyVolumeIdentity> capture(const std::filesystem::path& at);
    static CopyVolumeIdentity fromVolume(const platform::VolumeInfo& volume);

    // Cheap enough to call per file. Never throws.
    bool isAvailable() const;
    // Whether the identity captured now at url (nullopt: none) is this same drive.
    bool matches(const std::optional<CopyVolumeIdentity>& current) const;

    bool operator==(const CopyVolumeIdentity&) const = default;
};

} // namespace brimvale

template <> struct std::hash<brimvale::CopyVolumeIdentity> {
    std::size_t operator()(const brimvale::CopyVolumeIdentity& identity) const noexcept;
};
