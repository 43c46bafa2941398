/*
 * Checks a finished copy by looking up each marked source item under the destination and comparing
 * its type and, for files, its size. The vector overload marks everything in a temporary list and
 * passes it to the list overload, which runs the shared walk and turns any exception into a
 * CopyError. The walk stops at the first item that fails, so a returned count means that all
 * marked items passed. Progress continues from the share already given to copying.
 */
#include "engine/NameSizeVerifier.h"

#include "engine/CopyError.h"
#include "engine/CopyRunController.h"
#include "platform/DriveClaim.h"
#include "platform/FolderCursor.h"
#include "platform/PathText.h"

#include <algorithm>
#include <string>
#include <sys/stat.h>

namespace brimvale {

namespace {

// What the walk needs to know of one source item. The path is a reference, so an Item must not
// outlive the string it is bound to.
struct Item {
    const std::string& relativePath;
    bool isDirectory;
    bool isSymbolicLink;
    std::int64_t fileSize;
};

std::int64_t verify(const SourceList& entries, const platform::DirectoryHandle& destinationRoot,
                    std::int64_t expectedFileCountHint, CopyRunController* control,
                    ProgressEmissionState& progressState, double copyWeight, double verifyWeight,
                    std::int64_t bytesProcessed, std::int64_t totalBytes, const ProgressCallback& progress) {
    const platform::DriveClaim::Use onDestination(platform::DriveSide::destination);
    // At least 1, because it divides the progress fraction and the caller's hint may be 0.
    const std::int64_t n = std::max<std::int64_t>(expectedFileCountHint, 1);
    std::int64_t verified = 0;
    // Reads the running count by reference, so callers raise it first and the item just checked is
    // included. With both weights 0.5, 2 verified and a hint of 4, the fraction is 0.5 + 0.5 * 2/4
    // = 0.75.
    const auto report = [&](std::string message) {
        const double fraction =
            copyWeight + verifyWeight * (static_cast<double>(verified) / static_cast<double>(n));
        emitProgress(progressState, CopyPhase::verifying, fraction, std::move(message), false, bytesProcessed,
                     totalBytes, progress);
    };

    platform::FolderCursor folders(destinationRoot);
    for (std::size_t index = 0; index < entries.size(); ++index) {
        // Unmarked items were not completed by the run, so their absence from the destination is
        // no error.
        if (!entries.isMarked(index)) {
            continue;
        }
        const Item entry{entries.relativePath(index), entries.isDirectory(index),
                         entries.isSymbolicLink(index), entries.fileSize(index)};
        // Comes before the item is looked up, so a cancelled run stops between items by the
        // exception thrown here. Without a controller the walk cannot be interrupted.
        if (control) {
            control->checkpoint(false);
        }
        // Never followed: a link at the destination is judged as the link itself.
        const auto status = folders.statItem(entry.relativePath);
        // Links are handled before the type checks because presence is all they need: neither the
        // kind of the item found nor its size is compared. They do add to the count.
        if (entry.isSymbolicLink) {
            if (!status) {
                throw CopyError(SecureCopyError::destinationMissing(entry.relativePath));
            }
            ++verified;
            report("Verifying " + std::to_string(verified) + "/" + std::to_string(n) + ": " +
                   displayedName(entry.relativePath));
            continue;
        }
        if (!status) {
            throw CopyError(SecureCopyError::destinationMissing(entry.relativePath));
        }
        const bool destinationIsDirectory = S_ISDIR(status->stx_mode);
        // Folders must exist as real folders, but they are neither counted nor reported. A
        // destination link that points to a folder fails here, since the link itself was examined.
        if (entry.isDirectory) {
            if (!destinationIsDirectory) {
                throw CopyError(SecureCopyError::destinationTypeMismatch(entry.relativePath));
            }
            continue;
        }
        // Only a regular file stands for a copied file; a link or special file in its place does not.
        if (!S_ISREG(status->stx_mode)) {
            throw CopyError(SecureCopyError::destinationTypeMismatch(entry.relativePath));
        }
        // Converted to the signed type of the recorded size, so that the comparison and the error
        // use the same type. The expected size is the one held in the list; the source is not read
        // again.
        const auto size = static_cast<std::int64_t>(status->stx_size);
        if (size != entry.fileSize) {
            throw CopyError(SecureCopyError::fileSizeMismatch(entry.relativePath, entry.fileSize, size));
        }
        ++verified;
        report("Verified names/sizes " + std::to_string(verified) + "/" + std::to_string(n) + " files");
    }

    // Zero means that no file or link was marked, though folders may have been checked. No
    // progress was reported in that case, so the phase is closed below with a fraction of 1.0.
    if (verified > 0) {
        return verified;
    }
    emitProgress(progressState, CopyPhase::verifying, 1.0, "No files to verify (checksum off).", true,
                 bytesProcessed, totalBytes, progress);
    return 0;
}

} // namespace

std::int64_t verifyCopiedEntriesByNameAndSize(const std::vector<SourceEntry>& entries,
                                              const platform::DirectoryHandle& destinationRoot,
                                              std::int64_t expectedFileCountHint, CopyRunController* control,
                                              ProgressEmissionState& progressState, double copyWeight,
                                              double verifyWeight, std::int64_t bytesProcessed,
                                              std::int64_t totalBytes, const ProgressCallback& progress) {
    SourceList list({}, entries);
    // This overload's entries all count as completed, and the walk skips unmarked items, so
    // without the marks it would check nothing and return 0.
    for (std::size_t index = 0; index < list.size(); ++index) {
        list.mark(index);
    }
    return verifyCopiedEntriesByNameAndSize(list, destinationRoot, expectedFileCountHint, control,
                                            progressState, copyWeight, verifyWeight, bytesProcessed,
                                            totalBytes, progress);
}

std::int64_t verifyCopiedEntriesByNameAndSize(const SourceList& entries,
                                              const platform::DirectoryHandle& destinationRoot,
                                              std::int64_t expectedFileCountHint, CopyRunController* control,
                                              ProgressEmissionState& progressState, double copyWeight,
                                              double verifyWeight, std::int64_t bytesProcessed,
                                              std::int64_t totalBytes, const ProgressCallback& progress) {
    // Errors from the walk, the checkpoint and the progress callback all leave as CopyError, so
    // callers have one type to catch.
    try {
        return verify(entries, destinationRoot, expectedFileCountHint, control, progressState, copyWeight,
                      verifyWeight, bytesProcessed, totalBytes, progress);
    } catch (...) {
        throw CopyError::fromCurrentException();
    }
}

} // namespace brimvale
