#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace brimvale {

// A new job never writes into a folder it did not create, so a second copy of a card goes to a new
// time-stamped folder beside the first.
inline constexpr std::string_view alreadyCopiedWarning =
    "This source looks like it was already copied before. This copy will go into a new time-stamped folder.";

// Text naming the volume that holds a path, stable while it stays mounted; nullopt when unreadable.
using VolumeIdentifierReader = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// The filesystem UUID of the volume when it has one (so a card keeps its text across insertions),
// else "dev:<major>:<minor>" of the device number.
std::optional<std::string> readVolumeIdentifier(const std::filesystem::path& path);

// "<resolved path>|<volume identifier or no-volume>|<modification seconds, rounded>|<file size>";
// a folder's size field is 0, and an unreadable item gives "no-volume|0|0".
std::string sourceFingerprint(const std::filesystem::path& source,
                              const VolumeIdentifierReader& readVolume = readVolumeIdentifier);

// Whether a folder of this name stands directly under the primary or the backup destination. A name
// that is empty, "." or "..", or contains "/" never matches.
bool jobFolderExists(const std::filesystem::path& primaryDestination,
                     const std::optional<std::filesystem::path>& backupDestination,
                     std::string_view sanitizedFolderName);

// The already-copied test: the source's fingerprint is remembered and its job folder exists.
bool shouldWarnAboutExistingCopiedSource(const std::function<bool(const std::string&)>& isRemembered,
                                         const std::filesystem::path& source,
                                         const std::filesystem::path& primaryDestination,
                                         const std::optional<std::filesystem::path>& backupDestination,
                                         std::string_view sanitizedFolderName,
                                         const VolumeIdentifierReader& readVolume = readVolumeIdentifier);

bool shouldWarnAboutExistingCopiedSource(const std::set<std::string>& copiedSourceFingerprints,
                                         const std::filesystem::path& source,
                                         const std::filesystem::path& primaryDestination,
                                         const std::optional<std::filesystem::path>& backupDestination,
                                         std::string_view sanitizedFolderName,
                                         const VolumeIdentifierReader& readVolume = readVolumeIdentifier);

} // namespace brimvale
