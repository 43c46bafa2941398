#include "engine/ChecksumVerifier.h"

#include "engine/CopyError.h"
#include "engine/CopyRunController.h"
#include "engine/FileCopier.h"
#include "engine/ManifestReader.h"
#include "platform/PathText.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unordered_set>

namespace brimvale {

namespace {

constexpr std::size_t sampleLimit = 5;

std::string modeLabel(ChecksumMode mode) {
    return mode == ChecksumMode::sha256 ? "SHA-256" : "MD5";
}

[[noreturn]] void throwIncompleteManifest(const std::filesystem::path& manifestPath, std::string text) {
    throw CopyError(platform::SystemError{platform::ErrorDomain::cocoa, cocoa::fileReadCorruptFile,
                                          std::move(text), manifestPath, nullptr});
}

// Hashes a file that was just dropped from the page cache, so the bytes come from the medium.
std::string hashFromMedium(const ChecksumVerificationRequest& request, const std::string& relativePath,
                           const std::filesystem::path& destination) {
    platform::UniqueFd file = request.jobFolder->openForReading(relativePath);
    if (const int result = ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED); result != 0) {
        platform::throwPosixError(result, destination);
    }
    if (request.beforeVerifyingFile) {
        request.beforeVerifyingFile(relativePath, destination);
    }
    return request.copier->hashHex(file, destination, request.control,
                                   request.mode == ChecksumMode::sha256 ? platform::DigestAlgorithm::sha256
                                                                        : platform::DigestAlgorithm::md5);
}

} // namespace

namespace {

ChecksumVerificationResult verify(const ChecksumVerificationRequest& request) {
    const platform::DirectoryHandle& jobFolder = *request.jobFolder;
    const std::string label = modeLabel(request.mode);
    const std::filesystem::path manifestPath = jobFolder.path() / request.manifestName;
    ProgressEmissionState& state = *request.progressState;
    const double copyWeight = request.weights.copy;
    const double verifyWeight = request.weights.verify;

    emitProgress(state, CopyPhase::copying, copyWeight, "Copy complete. Starting " + label + " verification…",
                 true, request.bytesProcessed, request.totalBytes, request.progress);

    // Views into writtenPaths: the paths are not copied a second time.
    std::unordered_set<std::string_view> unverified;
    if (request.writtenPaths) {
        unverified.insert(request.writtenPaths->begin(), request.writtenPaths->end());
    }

    ManifestReader reader(jobFolder, request.manifestName);
    const std::int64_t n = std::max<std::int64_t>(request.fileCount, 1);

    ChecksumVerificationResult result;
    while (const auto record = reader.nextRecord()) {
        if (request.control) {
            request.control->checkpoint(false);
        }
        const std::string& relativePath = record->relativePath;
        if (request.writtenPaths && unverified.erase(relativePath) == 0) {
            throwIncompleteManifest(manifestPath,
                                    "The checksum manifest lists " + displayedName(relativePath) +
                                        " more than once or without this copy having written it.");
        }
        const std::filesystem::path destination = jobFolder.path() / relativePath;
        const std::filesystem::path source = request.sourceRoot / relativePath;
        // Only a regular file stands for a copied file; a link or special file is never read through.
        if (const auto status = jobFolder.statItem(relativePath); status && !S_ISREG(status->stx_mode)) {
            throw CopyError(SecureCopyError::destinationTypeMismatch(relativePath));
        }
        std::string actual;
        try {
            actual = hashFromMedium(request, relativePath, destination);
        } catch (...) {
            throw CopyError::operationFailure("Verify file", source, destination,
                                              CopyError::fromCurrentException());
        }
        if (actual != record->checksum) {
            throw CopyError(SecureCopyError::checksumMismatch(relativePath));
        }
        if (result.sampleFiles.size() < sampleLimit) {
            result.sampleFiles.push_back(relativePath);
        }
        ++result.verifiedFileCount;
        const double fraction =
            request.fileCount == 0
                ? copyWeight + verifyWeight
                : copyWeight + verifyWeight * (static_cast<double>(result.verifiedFileCount) /
                                               static_cast<double>(request.fileCount));
        emitProgress(state, CopyPhase::verifying, fraction,
                     "Verified " + std::to_string(result.verifiedFileCount) + "/" + std::to_string(n) +
                         " files (" + label + ")",
                     result.verifiedFileCount == request.fileCount, request.bytesProcessed,
                     request.totalBytes, request.progress);
    }
    reader.close();

    if (request.writtenPaths && !unverified.empty()) {
        // Name the first missing record in the order the run wrote them.
        for (const std::string& path : *request.writtenPaths) {
            if (unverified.contains(path)) {
                throwIncompleteManifest(manifestPath,
                                        "The checksum manifest does not list " + displayedName(path) +
                                            ", which this copy wrote: the manifest is incomplete.");
            }
        }
    }

    if (request.fileCount == 0) {
        emitProgress(state, CopyPhase::verifying, 1.0, "No files to verify (" + label + ")", true,
                     request.bytesProcessed, request.totalBytes, request.progress);
    }
    return result;
}

} // namespace

ChecksumVerificationResult verifyManifestChecksums(const ChecksumVerificationRequest& request) {
    try {
        return verify(request);
    } catch (...) {
        throw CopyError::fromCurrentException();
    }
}

} // namespace brimvale
