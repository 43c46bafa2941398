#include "engine/FileCopier.h"

#include "engine/CopyError.h"
#include "engine/CopyRunController.h"
#include "platform/FileCopy.h"
#include "platform/Interrupted.h"
#include "platform/SourceFile.h"
#include "platform/SystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brimvale {

namespace {

// Whole chunks of a large file go to the medium while the next ones are read; small files and the tail
// of a large one wait for the run's single flush.
void startWriteback(int fd, std::int64_t offset, std::size_t bytes) {
    if (static_cast<std::int64_t>(bytes) == FileCopier::chunkSize) {
        platform::startWriteback(fd, offset, static_cast<std::int64_t>(bytes));
    }
}
void startWriteback(int fd, std::int64_t offset, std::int64_t bytes) {
    startWriteback(fd, offset, static_cast<std::size_t>(bytes));
}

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

// A source whose reads end before the size it reported when opened (a failing reader, a FUSE or network
// filesystem) must fail, never pass as a shorter copy.
void requireWholeFile(const std::filesystem::path& relative, FileCopier::CopiedBytes bytes) {
    if (bytes.copied != bytes.expected) {
        throw CopyError(
            SecureCopyError::fileSizeMismatch(relative.generic_string(), bytes.expected, bytes.copied));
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

std::span<std::byte> FileCopier::buffer(std::size_t index) {
    auto& bytes = buffers_[index];
    if (!bytes) {
        bytes = std::make_unique_for_overwrite<std::byte[]>(static_cast<std::size_t>(chunkSize));
    }
    return {bytes.get(), static_cast<std::size_t>(chunkSize)};
}

template <typename Consume>
void FileCopier::readChunks(const platform::UniqueFd& source, const std::filesystem::path& sourcePath,
                            CopyRunController* control, const Consume& consume) {
    platform::adviseSequentialRead(source.get());
    checkpoint(control);
    if (platform::fileStatus(source.get()).size <= chunkSize) {
        // One chunk leaves nothing to overlap: no helper thread for small files.
        const std::span<std::byte> bytes = buffer(0);
        for (;;) {
            const std::size_t got = platform::readUpTo(source.get(), bytes.data(), bytes.size(), sourcePath);
            if (got == 0) {
                return;
            }
            consume(bytes.first(got));
            checkpoint(control);
        }
    }
    platform::ReadAhead ahead(source.get(), buffer(0), buffer(1), sourcePath);
    for (;;) {
        const std::span<const std::byte> bytes = ahead.next();
        if (bytes.empty()) {
            return;
        }
        consume(bytes);
        checkpoint(control);
    }
}

FileCopier::CopiedBytes FileCopier::copyChunks(const platform::UniqueFd& source,
                                               const std::filesystem::path& sourcePath,
                                               platform::DirectoryHandle::PendingFile& destination,
                                               CopyRunController* control, const ChunkCallback& onChunk,
                                               platform::Digest* hasher) {
    // A large file is hashed on a helper thread while the chunk is written here, so reading, hashing
    // and writing each run on their own thread.
    const std::int64_t expected = platform::fileStatus(source.get()).size;
    std::optional<platform::HelperThread> hashing;
    if (hasher && expected > chunkSize) {
        hashing.emplace();
    }
    std::int64_t written = 0;
    readChunks(source, sourcePath, control, [&](std::span<const std::byte> bytes) {
        if (hashing) {
            hashing->start([hasher, bytes] { hasher->update(bytes.data(), bytes.size()); });
        } else if (hasher) {
            hasher->update(bytes.data(), bytes.size());
        }
        try {
            platform::writeAll(destination.fd(), bytes.data(), bytes.size(), destination.path());
            startWriteback(destination.fd(), written, bytes.size());
        } catch (...) {
            // The helper still reads the buffer; let it finish before the buffer can go.
            if (hashing) {
                try {
                    hashing->wait();
                } catch (...) {
                    // The write's error is the one to report.
                }
            }
            throw;
        }
        if (hashing) {
            hashing->wait();
        }
        written += static_cast<std::int64_t>(bytes.size());
        if (onChunk) {
            onChunk(static_cast<std::int64_t>(bytes.size()));
        }
    });
    platform::copyTimesAndMode(source.get(), destination.fd());
    return {expected, written};
}

void FileCopier::deferTimes(const platform::UniqueFd& source,
                            const platform::DirectoryHandle::PendingFile& output) {
    struct ::stat status {};
    platform::checkPosix(platform::retryInterrupted([&] { return ::fstat(source.get(), &status); }),
                         output.path());
    platform::UniqueFd kept(::fcntl(output.fd(), F_DUPFD_CLOEXEC, 0));
    if (!kept) {
        platform::throwPosixError(errno, output.path());
    }
    // Until stamped, the file carries the time of writing, so the reuse test cannot take it for a copy.
    const struct timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    platform::checkPosix(platform::retryInterrupted([&] { return ::futimens(output.fd(), now); }),
                         output.path());
    deferred_.push_back(DeferredFile{std::move(kept), output.path(), {status.st_atim, status.st_mtim}});
    deferredBytes_ += status.st_size;
}

void FileCopier::stampDeferredFiles() {
    if (deferred_.empty()) {
        return;
    }
    // Data first, times after: a time that reaches the medium always vouches for data already there.
    destinationRoot_.syncFilesystem();
    for (DeferredFile& file : deferred_) {
        platform::checkPosix(
            platform::retryInterrupted([&] { return ::futimens(file.fd.get(), file.times); }), file.path);
        file.fd.reset();
    }
    dropDeferredFiles();
}

void FileCopier::dropDeferredFiles() noexcept {
    deferred_.clear();
    deferredBytes_ = 0;
}

void FileCopier::copyFileFast(const std::filesystem::path& source, const std::filesystem::path& destination,
                              CopyRunController* control) {
    checkpoint(control);
    const platform::UniqueFd input = platform::openSourceFile(source);
    const std::int64_t expected = platform::fileStatus(input.get()).size;
    auto output = destinationRoot_.createPendingFile(destination);
    std::int64_t written = 0;
    platform::copyFileContents(input.get(), output.fd(), chunkSize, [&](std::int64_t bytes) {
        startWriteback(output.fd(), written, bytes);
        written += bytes;
        checkpoint(control);
    });
    requireWholeFile(destination, {expected, written});
    platform::copyTimesAndMode(input.get(), output.fd());
    if (deferTimes_) {
        deferTimes(input, output);
    }
    output.commit();
    if (deferTimes_ && (deferred_.size() >= maxDeferredFiles || deferredBytes_ >= maxDeferredBytes)) {
        stampDeferredFiles();
    }
    checkpoint(control);
}

void FileCopier::copyFileChunked(const std::filesystem::path& source,
                                 const std::filesystem::path& destination, CopyRunController* control,
                                 const ChunkCallback& onChunk) {
    checkpoint(control);
    const platform::UniqueFd input = platform::openSourceFile(source);
    auto output = destinationRoot_.createPendingFile(destination);
    requireWholeFile(destination, copyChunks(input, source, output, control, onChunk, nullptr));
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
    requireWholeFile(destination, copyChunks(input, source, output, control, onChunk, &hasher));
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
    readChunks(file, pathForErrors, control,
               [&](std::span<const std::byte> bytes) { hasher.update(bytes.data(), bytes.size()); });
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
