#include "engine/FileCopier.h"

#include "engine/CopyError.h"
#include "engine/CopyRunController.h"
#include "platform/FileCopy.h"
#include "platform/SourceFile.h"
#include "platform/SystemError.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brimvale {

namespace {

void checkpoint(CopyRunController* control) {
    if (control) {
        control->checkpoint(false);
    }
}

std::string readSourceLink(const std::filesystem::path& path) {
    std::vector<char> text(256);
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
        if (length < 0) {
            platform::throwPosixError(errno, path);
        }
        if (static_cast<std::size_t>(length) < text.size()) {
            return std::string(text.data(), static_cast<std::size_t>(length));
        }
        text.resize(text.size() * 2);
    }
}

platform::DigestAlgorithm algorithmOf(ChecksumMode mode) {
    return mode == ChecksumMode::md5 ? platform::DigestAlgorithm::md5 : platform::DigestAlgorithm::sha256;
}

} // namespace

FileCopier::FileCopier(const platform::DirectoryHandle& destinationRoot)
    : destinationRoot_(destinationRoot) {}

platform::Digest& FileCopier::digest(platform::DigestAlgorithm algorithm) {
    platform::Digest& chosen = algorithm == platform::DigestAlgorithm::md5 ? md5_ : sha256_;
    // A stopped file may have left bytes in it.
    chosen.reset();
    return chosen;
}

std::byte* FileCopier::buffer() {
    if (!buffer_) {
        buffer_ = std::make_unique_for_overwrite<std::byte[]>(static_cast<std::size_t>(chunkSize));
    }
    return buffer_.get();
}

void FileCopier::copyChunks(const platform::UniqueFd& source, const std::filesystem::path& sourcePath,
                            platform::DirectoryHandle::PendingFile& destination, CopyRunController* control,
                            const ChunkCallback& onChunk, platform::Digest* hasher) {
    std::byte* bytes = buffer();
    for (;;) {
        checkpoint(control);
        const std::size_t got =
            platform::readUpTo(source.get(), bytes, static_cast<std::size_t>(chunkSize), sourcePath);
        if (got == 0) {
            break;
        }
        platform::writeAll(destination.fd(), bytes, got, destination.path());
        if (hasher) {
            hasher->update(bytes, got);
        }
        if (onChunk) {
            onChunk(static_cast<std::int64_t>(got));
        }
    }
    platform::copyTimesAndMode(source.get(), destination.fd());
}

void FileCopier::copyFileFast(const std::filesystem::path& source, const std::filesystem::path& destination,
                              CopyRunController* control) {
    checkpoint(control);
    const platform::UniqueFd input = platform::openSourceFile(source);
    auto output = destinationRoot_.createPendingFile(destination);
    platform::copyFileContents(input.get(), output.fd(), chunkSize,
                               [control](std::int64_t) { checkpoint(control); });
    platform::copyTimesAndMode(input.get(), output.fd());
    output.commit();
    checkpoint(control);
}

void FileCopier::copyFileChunked(const std::filesystem::path& source,
                                 const std::filesystem::path& destination, CopyRunController* control,
                                 const ChunkCallback& onChunk) {
    checkpoint(control);
    const platform::UniqueFd input = platform::openSourceFile(source);
    auto output = destinationRoot_.createPendingFile(destination);
    copyChunks(input, source, output, control, onChunk, nullptr);
    output.commit();
}

std::string FileCopier::copyFileChunkedAndHash(const std::filesystem::path& source,
                                               const std::filesystem::path& destination, ChecksumMode mode,
                                               CopyRunController* control, const ChunkCallback& onChunk) {
    if (mode == ChecksumMode::none) {
        copyFileChunked(source, destination, control, onChunk);
        return {};
    }
    const platform::UniqueFd input = platform::openSourceFile(source);
    auto output = destinationRoot_.createPendingFile(destination);
    platform::Digest& hasher = digest(algorithmOf(mode));
    copyChunks(input, source, output, control, onChunk, &hasher);
    std::string checksum = hasher.finishHex();
    output.commit();
    return checksum;
}

std::string FileCopier::hashHex(const std::filesystem::path& source, CopyRunController* control,
                                platform::DigestAlgorithm algorithm) {
    return hashHex(platform::openSourceFile(source), source, control, algorithm);
}

std::string FileCopier::hashHex(const platform::DirectoryHandle& folder,
                                const std::filesystem::path& relative, CopyRunController* control,
                                platform::DigestAlgorithm algorithm) {
    return hashHex(folder.openForReading(relative), folder.path() / relative, control, algorithm);
}

std::string FileCopier::hashHex(const platform::UniqueFd& file, const std::filesystem::path& pathForErrors,
                                CopyRunController* control, platform::DigestAlgorithm algorithm) {
    platform::Digest& hasher = digest(algorithm);
    std::byte* bytes = buffer();
    for (;;) {
        checkpoint(control);
        const std::size_t got =
            platform::readUpTo(file.get(), bytes, static_cast<std::size_t>(chunkSize), pathForErrors);
        if (got == 0) {
            break;
        }
        hasher.update(bytes, got);
    }
    return hasher.finishHex();
}

void FileCopier::copySymbolicLink(const std::filesystem::path& source,
                                  const std::filesystem::path& destination, CopyRunController* control) {
    checkpoint(control);
    // A file or link of that name is replaced in one step; only an empty folder has to go first (a
    // folder with contents makes the copy fail rather than lose them).
    if (const auto existing = destinationRoot_.statItem(destination);
        existing && S_ISDIR(existing->stx_mode)) {
        destinationRoot_.removeItem(destination);
    }
    destinationRoot_.createSymbolicLink(destination, readSourceLink(source));
    checkpoint(control);
}

bool FileCopier::shouldReuseExistingDestinationFile(const SourceEntry& source,
                                                    const std::filesystem::path& destination,
                                                    ChecksumMode mode, CopyRunController* control,
                                                    std::string* sourceChecksum) {
    try {
        const auto status = destinationRoot_.statItem(destination);
        if (!status || !S_ISREG(status->stx_mode) || !(status->stx_mask & STATX_SIZE) ||
            static_cast<std::int64_t>(status->stx_size) != source.fileSize) {
            return false;
        }
        if (mode == ChecksumMode::none) {
            if (!(status->stx_mask & STATX_MTIME) || !source.modifiedAt) {
                return false;
            }
            const platform::FileTime modifiedAt(std::chrono::seconds(status->stx_mtime.tv_sec) +
                                                std::chrono::nanoseconds(status->stx_mtime.tv_nsec));
            return modifiedAt == *source.modifiedAt;
        }
        const auto algorithm = algorithmOf(mode);
        std::string sourceHex = hashHex(source.url, control, algorithm);
        const std::string destinationHex = hashHex(destinationRoot_, destination, control, algorithm);
        if (sourceHex != destinationHex) {
            return false;
        }
        if (sourceChecksum) {
            *sourceChecksum = std::move(sourceHex);
        }
        return true;
    } catch (const CopyError& error) {
        // Answering no here would send a stopped run or a vanished drive on to copy over a good file.
        if (error.isCancelled() || error.isDriveDisconnected()) {
            throw;
        }
        return false;
    } catch (...) {
        return false;
    }
}

} // namespace brimvale
