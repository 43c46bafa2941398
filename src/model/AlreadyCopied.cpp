/*
 * Judges whether a source was copied before by turning it into a text fingerprint and then looking
 * for its job folder. sourceFingerprint combines the resolved path, the volume, the modification
 * time and the size. shouldWarnAboutExistingCopiedSource looks that text up among the remembered
 * ones and checks the destinations only on a match. Fingerprints are compared as whole strings, so
 * changing the format of one field stops those already remembered from matching.
 */
#include "model/AlreadyCopied.h"

#include "platform/PathChecks.h"
#include "platform/VolumeProbe.h"

#include <cstdio>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>

namespace brimvale {

namespace {

// canonical follows links but needs the path to exist. Otherwise the absolute path is tidied as
// text alone, or the path as given when even that fails.
std::filesystem::path resolvedPath(const std::filesystem::path& source) {
    std::error_code error;
    auto resolved = std::filesystem::canonical(source, error);
    if (!error) {
        return resolved;
    }
    auto absolute = std::filesystem::absolute(source, error);
    return (error ? source : absolute).lexically_normal();
}

} // namespace

std::optional<std::string> readVolumeIdentifier(const std::filesystem::path& path) {
    // An empty UUID counts as none, since it would make different volumes look alike. Device 8, 17
    // then gives "dev:8:17".
    if (auto volume = platform::probeVolume(path); volume && volume->uuid && !volume->uuid->empty()) {
        return *volume->uuid;
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return "dev:" + std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
}

std::string sourceFingerprint(const std::filesystem::path& source, const VolumeIdentifierReader& readVolume) {
    const auto path = resolvedPath(source);
    std::string volume = "no-volume";
    std::string modified = "0";
    std::string size = "0";
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        // Calling an empty reader would throw, so it is tested first. Without an identifier
        // "no-volume" stays, but time and size are still filled in.
        if (auto identifier = readVolume ? readVolume(path) : std::nullopt) {
            volume = *identifier;
        }
        const double seconds =
            static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
        char text[64];
        // Rounds to whole seconds: 100.6 becomes "101".
        std::snprintf(text, sizeof text, "%.0f", seconds);
        modified = text;
        if (!S_ISDIR(status.st_mode)) {
            size = std::to_string(status.st_size);
        }
    }
    return path.native() + "|" + volume + "|" + modified + "|" + size;
}

bool jobFolderExists(const std::filesystem::path& primaryDestination,
                     const std::optional<std::filesystem::path>& backupDestination,
                     std::string_view sanitizedFolderName) {
    // "." and ".." would name the destination itself or its parent, which always exist.
    if (sanitizedFolderName.empty() || sanitizedFolderName == "." || sanitizedFolderName == ".." ||
        sanitizedFolderName.find('/') != std::string_view::npos) {
        // A name containing "/" could reach below the destination, and one starting with "/" would
        // replace the destination altogether when joined to it.
        return false;
    }
    const std::filesystem::path name{std::string(sanitizedFolderName)};
    if (platform::isFolder(primaryDestination / name)) {
        return true;
    }
    return backupDestination && platform::isFolder(*backupDestination / name);
}

bool shouldWarnAboutExistingCopiedSource(const std::function<bool(const std::string&)>& isRemembered,
                                         const std::filesystem::path& source,
                                         const std::filesystem::path& primaryDestination,
                                         const std::optional<std::filesystem::path>& backupDestination,
                                         std::string_view sanitizedFolderName,
                                         const VolumeIdentifierReader& readVolume) {
    // The fingerprint comes first, so the destinations are not touched for an unknown source. An
    // empty isRemembered means nothing is remembered, and the source is not read either.
    if (!isRemembered || !isRemembered(sourceFingerprint(source, readVolume))) {
        return false;
    }
    return jobFolderExists(primaryDestination, backupDestination, sanitizedFolderName);
}

bool shouldWarnAboutExistingCopiedSource(const std::set<std::string>& copiedSourceFingerprints,
                                         const std::filesystem::path& source,
                                         const std::filesystem::path& primaryDestination,
                                         const std::optional<std::filesystem::path>& backupDestination,
                                         std::string_view sanitizedFolderName,
                                         const VolumeIdentifierReader& readVolume) {
    // Capturing by reference is enough here because the function is used only until this call
    // returns.
    return shouldWarnAboutExistingCopiedSource(
        [&](const std::string& fingerprint) { return copiedSourceFingerprints.contains(fingerprint); },
        source, primaryDestination, backupDestination, sanitizedFolderName, readVolume);
}

} // namespace brimvale
