/*
 * Works out what a copy would involve before it starts. The source is walked first, since its byte
 * total is what each destination is then checked against; warnings from the destinations, the scan
 * and the card structure are gathered into one summary along with a fingerprint of the source.
 * computePreflight does all the disk work and returns a value, which finishPreflight later
 * completes with the one warning that depends on remembered fingerprints.
 */
#include "model/PreflightScan.h"

#include "model/CameraCardCheck.h"
#include "platform/ByteCountFormatter.h"
#include "platform/DirectoryStream.h"
#include "platform/DisplayedText.h"
#include "platform/PathText.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace brimvale {

namespace {

// Callers add amounts that are zero or more, so an overflow can only be upwards and the maximum is
// the right limit.
std::int64_t saturatedSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return sum;
}

// A negative size counts as 0 bytes, so it cannot lower the total, but the file itself is still
// counted.
void countFile(FolderStats& stats, std::int64_t size) {
    stats.fileCount = saturatedSum(stats.fileCount, 1);
    stats.totalBytes = saturatedSum(stats.totalBytes, std::max<std::int64_t>(size, 0));
}

// Opens a folder for listing. Below the root a link is never followed, so no walk can loop.
platform::DirectoryStream openFolder(const std::filesystem::path& folder, bool isRoot) {
    // O_DIRECTORY makes the open fail if the path has stopped being a folder since it was listed.
    // For subfolders, O_NOFOLLOW does the same if a link has taken its place. The root may be a
    // link, because the user may have chosen one.
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (!isRoot) {
        flags |= O_NOFOLLOW;
    }
    int fd = -1;
    do {
        fd = ::open(folder.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return nullptr;
    }
    // On success the DIR owns the descriptor and closes it. On failure the descriptor is still
    // ours to close, and errno is put back afterwards because scanFolderStats reads it to tell a
    // vanished folder from an unreadable one.
    DIR* directory = ::fdopendir(fd);
    if (directory == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return platform::DirectoryStream(directory);
}

} // namespace

FolderStats scanFolderStats(const std::filesystem::path& source, MissingSourceFilePolicy policy,
                            std::int64_t itemCap) {
    FolderStats stats;
    struct stat rootStatus {};
    // stat follows links, so a source that is a link to a folder is walked like the folder itself.
    const bool readable = ::stat(source.c_str(), &rootStatus) == 0;
    const int statError = errno;
    if (!readable || !S_ISDIR(rootStatus.st_mode)) {
        // A source that is gone holds nothing to under-count; one that cannot be read does.
        if (!readable && statError != ENOENT && statError != ENOTDIR) {
            stats.missedUnreadableItems = true;
        }
        countFile(stats, readable ? rootStatus.st_size : 0);
        return stats;
    }

    const bool stopAtError = policy == MissingSourceFilePolicy::strictFail;
    std::int64_t examined = 0;
    // Folders still to be listed, used as a stack: the last one is taken next. Only paths wait
    // here, so a deep or wide tree does not use up file descriptors.
    std::vector<std::filesystem::path> pending{source};
    while (!pending.empty()) {
        const std::filesystem::path folder = std::move(pending.back());
        pending.pop_back();
        const bool isRoot = folder == source;
        auto directory = openFolder(folder, isRoot);
        if (!directory) {
            // A folder that vanished after it was listed takes nothing with it.
            if (errno != ENOENT || isRoot) {
                stats.missedUnreadableItems = true;
            }
            // Ending here leaves the folders in pending uncounted, so under strictFail the stats
            // are marked incomplete even when this folder had merely vanished.
            if (stopAtError) {
                stats.missedUnreadableItems = true;
                return stats;
            }
            continue;
        }
        std::vector<std::filesystem::path> subfolders;
        while (true) {
            // readdir returns null both at the end of a folder and on an error, and sets errno
            // only for the error. It must be cleared before each call, or a value left by an
            // earlier call would look like a failure.
            errno = 0;
            const dirent* entry = ::readdir(directory.get());
            if (entry == nullptr) {
                if (errno != 0) {
                    stats.missedUnreadableItems = true;
                    if (stopAtError) {
                        return stats;
                    }
                }
                break;
            }
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            // The cap is tested when a further entry turns up, not when the count reaches it. With
            // a cap of 3, a source of exactly 3 items is complete; a fourth entry sets the flag
            // and ends the scan.
            if (examined >= itemCap) {
                stats.reachedItemCap = true;
                return stats;
            }
            ++examined;
            struct stat status {};
            // The name is looked up relative to the open folder, so a rename of a parent does not
            // matter. Links are not followed: a link to a folder counts as one file with the
            // link's own size. An entry deleted since it was listed is skipped without marking the
            // stats.
            if (::fstatat(::dirfd(directory.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) {
                    stats.missedUnreadableItems = true;
                }
                continue;
            }
            if (S_ISDIR(status.st_mode)) {
                subfolders.push_back(folder / entry->d_name);
                continue;
            }
            countFile(stats, status.st_size);
        }
        // Depth first, in listing order, one open folder at a time.
        pending.insert(pending.end(), std::make_move_iterator(subfolders.rbegin()),
                       std::make_move_iterator(subfolders.rend()));
    }
    return stats;
}

std::string sourceSummaryText(const std::filesystem::path& source, const FolderStats& stats) {
    return displayedLastPathComponent(source) + ": " + std::to_string(stats.fileCount) + " files, " +
           platform::formatByteCount(stats.totalBytes);
}

// Reaching the cap takes precedence, so a scan that also met unreadable items gives a single
// warning.
std::optional<std::string> incompleteScanWarning(const FolderStats& stats, std::int64_t itemCap) {
    if (stats.reachedItemCap) {
        return "Source was only partly counted (more than " + std::to_string(itemCap) +
               " items); its size and the free-space check may be too low";
    }
    if (stats.missedUnreadableItems) {
        return std::string("Source was only partly counted (some items could not be read); its size and the "
                           "free-space check may be too low");
    }
    return std::nullopt;
}

PreflightSummary computePreflightSummary(const PreflightInput& input, const PreflightSystem& system) {
    return computePreflight(input, system).summary;
}

PreflightComputation computePreflight(const PreflightInput& input, const PreflightSystem& system) {
    PreflightComputation result;
    // This has to come first, because the byte total it yields is the space required of both
    // destinations. If the scan was incomplete the total is a lower bound, which is what the
    // warning added further down tells the user.
    result.sourceStats = scanFolderStats(input.source, input.missingSourceFilePolicy, system.scanItemCap);
    PreflightSummary& summary = result.summary;
    summary.sourceText = sourceSummaryText(input.source, result.sourceStats);
    const std::int64_t requiredBytes = result.sourceStats.totalBytes;
    summary.primaryText = destinationHealthText(input.primaryDestination, requiredBytes, "Primary",
                                                summary.warnings, system.readVolume);
    if (input.backupDestination) {
        summary.backupText = destinationHealthText(*input.backupDestination, requiredBytes, "Backup",
                                                   summary.warnings, system.readVolume);
    }
    if (auto warning = incompleteScanWarning(result.sourceStats, system.scanItemCap)) {
        summary.warnings.push_back({PreflightWarningKind::incompleteSourceCount, std::move(*warning)});
    }
    // Card structure findings go into cardWarnings, apart from the warnings about space and
    // counting.
    for (std::string& warning : validateCameraCardStructure(input.source)) {
        summary.cardWarnings.push_back({PreflightWarningKind::cameraCardStructure, std::move(warning)});
    }
    result.sourceFingerprint = sourceFingerprint(input.source, system.volumeIdentifier);
    result.jobFolderExists =
        jobFolderExists(input.primaryDestination, input.backupDestination, input.folderName);
    return result;
}

PreflightSummary finishPreflight(PreflightComputation computation,
                                 const std::function<bool(const std::string&)>& isRemembered) {
    // An empty isRemembered counts as nothing remembered. The job folder is tested first, so the
    // lookup is made only when its answer matters.
    if (computation.jobFolderExists && isRemembered && isRemembered(computation.sourceFingerprint)) {
        computation.summary.cardWarnings.push_back(
            {PreflightWarningKind::alreadyCopied, std::string(alreadyCopiedWarning)});
    }
    // A member of a parameter is not moved on return by itself, so without std::move the texts and
    // warnings would be copied.
    return std::move(computation.summary);
}

} // namespace brimvale
