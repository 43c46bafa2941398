/*
 * Copies, links and hashes single items beneath one destination root, and decides whether a file
 * already there can stay. Every regular-file copy takes the same path: open the source, create a
 * pending output, move the bytes, compare the count with the opened size, then finish, which sets
 * the mode and gives the final name. The copies share two digests, one set of chunk buffers and
 * the cursor's open folder, so one copier does one operation at a time. With deferred times,
 * finish only records the file, and groups of records are later flushed and stamped, so a run must
 * end by stamping or dropping what is gathered.
 */
#include "engine/FileCopier.h"

#include "engine/CopyError.h"
#include "engine/CopyRunController.h"
#include "platform/DriveClaim.h"
#include "platform/FileCopy.h"
#include "platform/Interrupted.h"
#include "platform/SourceFile.h"
#include "platform/SystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace brimvale {

namespace {

// Whole chunks of a large file go to the medium while the next ones are read; small files and the tail
// of a large one wait for the run's single flush.
void startWriteback(int fd, std::int64_t offset, std::size_t bytes) {
    // Only a step of exactly one chunk starts writeback. A 70 MiB file arrives as 32, 32 and 6
    // MiB, so the first two go out early and the last 6 MiB stay in the page cache.
    if (static_cast<std::int64_t>(bytes) == FileCopier::chunkSize) {
        platform::startWriteback(fd, offset, static_cast<std::int64_t>(bytes));
    }
}
// The kernel-side copy reports its steps as signed counts, while the chunk loop has span sizes;
// both end in the same whole-chunk test.
void startWriteback(int fd, std::int64_t offset, std::int64_t bytes) {
    startWriteback(fd, offset, static_cast<std::size_t>(bytes));
}

// With a null controller this does nothing. Otherwise a stop leaves here as an exception, so it
// must only be called where unwinding leaves no half-finished state behind.
void checkpoint(CopyRunController* control) {
    if (control) {
        control->checkpoint(false);
    }
}

// readlink neither terminates the text nor reports that it was cut, so the returned length is the
// only evidence of a complete read.
std::string readSourceLink(const std::filesystem::path& path) {
    const platform::DriveClaim::Use onSource(platform::DriveSide::source);
    std::vector<char> text(256);
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
        if (length < 0) {
            platform::throwPosixError(errno, path);
        }
        // A length equal to the buffer may mean a truncated target, so only a strictly shorter one
        // is accepted. A target of 256 bytes fills the first buffer and is read again with 512.
        if (static_cast<std::size_t>(length) < text.size()) {
            return std::string(text.data(), static_cast<std::size_t>(length));
        }
        text.resize(text.size() * 2);
    }
}

// A source whose reads end before the size it reported when opened (a failing reader, a FUSE or network
// filesystem) must fail, never pass as a shorter copy.
void requireWholeFile(const std::filesystem::path& relative, FileCopier::CopiedBytes bytes) {
    // The test is for inequality, so too many bytes fail as well as too few: 120 copied of 100
    // expected throws. Callers run it before finish, while the output still has no final name.
    if (bytes.copied != bytes.expected) {
        throw CopyError(
            SecureCopyError::fileSizeMismatch(relative.generic_string(), bytes.expected, bytes.copied));
    }
}

platform::FileTime fileTime(const struct timespec& time) {
    return platform::FileTime(std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec));
}

// Every mode but md5 gives sha256, none included, so a caller that wants no checksum for none must
// branch before calling this.
platform::DigestAlgorithm algorithmOf(ChecksumMode mode) {
    return mode == ChecksumMode::md5 ? platform::DigestAlgorithm::md5 : platform::DigestAlgorithm::sha256;
}

} // namespace

FileCopier::FileCopier(const platform::DirectoryHandle& destinationRoot)
    : destinationRoot_(destinationRoot) {}

// Returns one of two shared members, not a fresh object. A second call for the same algorithm
// wipes the hash in progress, so each hash must be finished before the next one begins.
platform::Digest& FileCopier::digest(platform::DigestAlgorithm algorithm) {
    platform::Digest& chosen = algorithm == platform::DigestAlgorithm::md5 ? md5_ : sha256_;
    // A stopped file may have left bytes in it.
    chosen.reset();
    return chosen;
}

void FileCopier::openAhead(const std::filesystem::path& source) noexcept {
    prefetcher_.add(source);
}

// Prefers a descriptor opened ahead, but only if the path still leads to the same device and
// inode. The stat does not follow links, so a link put in the file's place has a different inode
// and falls through to the plain open.
platform::OpenedFile FileCopier::openSource(const std::filesystem::path& source, CopyRunController* control) {
    if (std::optional<platform::OpenedFile> file = prefetcher_.take(source, control)) {
        // The copy must read what the path names now, with its size now: a file removed or replaced
        // since it was opened is opened again, which meets its absence as a plain open would.
        struct ::stat now {};
        const platform::DriveClaim::Use onSource(platform::DriveSide::source);
        if (platform::retryInterrupted(
                [&] { return ::fstatat(AT_FDCWD, source.c_str(), &now, AT_SYMLINK_NOFOLLOW); }) == 0 &&
            now.st_dev == file->status.st_dev && now.st_ino == file->status.st_ino) {
            // The fresh status replaces the one taken when the file was opened ahead, because its
            // size becomes the count the copy must reach. A file that grew from 10 to 30 bytes in
            // between is now expected to give 30.
            file->status = now;
            return std::move(*file);
        }
    }
    // Reached when nothing was opened ahead for this path, when the stat failed, or when the
    // identity differed. A missing file thus gets its error from this open and not from the stat
    // above.
    return platform::openSourceFileWithStatus(source);
}

std::optional<struct ::statx> FileCopier::statDestination(const std::filesystem::path& destination) {
    return folders_.statItem(destination);
}

// The cursor supplies the parent folder and only the last component is created in it: for
// a/b/c.txt the name passed on is c.txt.
platform::DirectoryHandle::PendingFile FileCopier::createOutput(const std::filesystem::path& destination) {
    return folders_.folderOf(destination).createPendingFileNamed(destination.filename().native());
}

template <typename Consume>
void FileCopier::readChunks(const platform::OpenedFile& source, const std::filesystem::path& sourcePath,
                            CopyRunController* control, const Consume& consume) {
    // The helper that reads ahead declares the drive the source was opened on.
    const platform::DriveClaim::Use onSource(source.fd.drive());
    // The namespace is spelled out because this member has the same name and would hide the free
    // function. The size comes from the opened status, so reading and the later whole-file test
    // use the same figure.
    brimvale::readChunks(
        source.fd.get(), static_cast<std::int64_t>(source.status.st_size), buffers_, sourcePath,
        [control] { checkpoint(control); }, consume);
}

// Moves the data and reports the expected and written counts without judging them; each caller
// passes the result to requireWholeFile. Hashing and keeping are independent options, and both see
// exactly the bytes handed to the write.
FileCopier::CopiedBytes FileCopier::copyChunks(const platform::OpenedFile& source,
                                               const std::filesystem::path& sourcePath,
                                               platform::DirectoryHandle::PendingFile& destination,
                                               CopyRunController* control, const ChunkCallback& onChunk,
                                               platform::Digest* hasher, std::vector<std::byte>* kept) {
    // A large file is hashed on a helper thread while the chunk is written here, so reading, hashing
    // and writing each run on their own thread.
    const std::int64_t expected = static_cast<std::int64_t>(source.status.st_size);
    std::optional<platform::HelperThread> hashing;
    // The comparison is strict: a file of exactly one chunk is hashed on the calling thread, since
    // there is no further chunk to overlap with and a helper would gain little.
    if (hasher && expected > chunkSize) {
        hashing.emplace();
    }
    std::int64_t written = 0;
    readChunks(source, sourcePath, control, [&](std::span<const std::byte> bytes) {
        if (hashing) {
            // The span is captured, not the bytes, so the helper reads the shared chunk buffer
            // itself. Every way out of this callback must therefore wait for it first.
            hashing->start([hasher, bytes] { hasher->update(bytes.data(), bytes.size()); });
        } else if (hasher) {
            hasher->update(bytes.data(), bytes.size());
        }
        // Bytes past the size the source had when opened are never kept: such a copy fails as cut short.
        if (kept && static_cast<std::int64_t>(kept->size() + bytes.size()) <= expected) {
            // With 100 bytes expected and 80 kept, a chunk of 30 would make 110 and is left out.
            // This keeps the vector within the size its caller reserved.
            kept->insert(kept->end(), bytes.begin(), bytes.end());
        }
        try {
            const platform::DriveClaim::Use onDestination(platform::DriveSide::destination);
            platform::writeAll(destination.fd(), bytes.data(), bytes.size(), destination.path());
            // At this point written still holds the total before this chunk, which is the chunk's
            // offset in the output. Adding to it earlier would start writeback on the wrong range.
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
            // Waiting here keeps the digest updates in file order and frees the buffer for reuse
            // once the callback returns.
            hashing->wait();
        }
        written += static_cast<std::int64_t>(bytes.size());
        if (onChunk) {
            onChunk(static_cast<std::int64_t>(bytes.size()));
        }
    });
    return {expected, written};
}

// Everything that can be set on the unnamed output is set before the commit, so the final name
// never shows a file with the wrong mode. A throw before the commit leaves the item under that
// name as it was.
void FileCopier::finish(const platform::OpenedFile& source, const std::filesystem::path& destination,
                        platform::DirectoryHandle::PendingFile& output, CopyRunController* control) {
    const platform::DriveClaim::Use onDestination(platform::DriveSide::destination);
    // Device and inode are taken from the descriptor before the rename, which does not change
    // them, so they still identify the file under its final name.
    struct ::stat written {};
    platform::checkPosix(platform::retryInterrupted([&] { return ::fstat(output.fd(), &written); }),
                         output.path());
    if (deferTimes_) {
        // Until stamped, the file keeps the time it was written at, so the reuse test cannot take it for a
        // copy.
        platform::copyMode(source.status, output.fd(), written);
    } else {
        platform::copyTimesAndMode(source.status, output.fd(), written);
    }
    // The first commit refuses to replace anything, which is how an occupied name is noticed. Only
    // then is the item examined: a folder is an error, and the check may throw to protect the
    // rest. If the item has vanished by the time it is looked at, both tests are skipped and the
    // plain commit follows.
    if (!output.commitUnlessPresent()) {
        const auto existing = folders_.folderOf(destination).statItem(destination.filename());
        if (existing && S_ISDIR(existing->stx_mode)) {
            platform::throwPosixError(EISDIR, output.path());
        }
        if (existing && existingItemCheck_) {
            existingItemCheck_(*existing);
        }
        output.commit();
    }
    // Set only after a commit succeeded, so after a failed copy it still describes the earlier
    // one.
    lastWritten_ = WrittenFile{written.st_dev, written.st_ino, static_cast<std::int64_t>(written.st_size)};
    if (deferTimes_) {
        // The identity lets the stamper tell this file from a later one of the same name. The
        // times are in the order futimens takes them, access before modification.
        deferStamp(StampedFile{destination,
                               written.st_dev,
                               written.st_ino,
                               written.st_size,
                               {source.status.st_atim, source.status.st_mtim}},
                   control);
    }
}

// Either limit closes the group, and the file that reaches it is included. A single file of 1 GiB
// is handed over at once, while empty files go over at the 8192nd.
void FileCopier::deferStamp(StampedFile file, CopyRunController* control) {
    deferredBytes_ += file.size;
    deferred_.push_back(std::move(file));
    if (deferred_.size() >= maxDeferredFiles || deferredBytes_ >= maxDeferredBytes) {
        handOverDeferredFiles(control);
    }
}

void FileCopier::stampKeptFileWhenDurable(const std::filesystem::path& source,
                                          const std::filesystem::path& destination,
                                          const struct ::statx& existing, CopyRunController* control) {
    struct ::stat status {};
    const platform::DriveClaim::Use onSource(platform::DriveSide::source);
    // Returns early when times are not held back, when the source cannot be examined, or when the
    // modification times already agree to the nanosecond. Without STATX_MTIME in the mask the
    // stored time is not valid, so the file is gathered.
    if (!deferTimes_ || platform::retryInterrupted([&] { return ::lstat(source.c_str(), &status); }) != 0 ||
        ((existing.stx_mask & STATX_MTIME) && existing.stx_mtime.tv_sec == status.st_mtim.tv_sec &&
         existing.stx_mtime.tv_nsec == static_cast<std::uint32_t>(status.st_mtim.tv_nsec))) {
        return;
    }
    // statx splits the device number in two, so it is joined again to compare with the st_dev form
    // used for new files. The file's whole size counts towards the group limit, although this run
    // did not write it.
    deferStamp(StampedFile{destination,
                           makedev(existing.stx_dev_major, existing.stx_dev_minor),
                           static_cast<ino_t>(existing.stx_ino),
                           static_cast<off_t>(existing.stx_size),
                           {status.st_atim, status.st_mtim}},
               control);
}

void FileCopier::handOverDeferredFiles(CopyRunController* control) {
    if (stamper_) {
        // At most one group waits behind the one being stamped.
        stamper_->wait(control);
    } else {
        stamper_.emplace(destinationRoot_);
    }
    stamper_->start(std::move(deferred_));
    // A moved-from vector has no guaranteed contents, so it is cleared before the next group
    // gathers.
    deferred_.clear();
    deferredBytes_ = 0;
}

// Groups already handed over are waited for first, then the remainder is flushed on the calling
// thread. With nothing left over, no flush is made here.
void FileCopier::stampDeferredFiles(CopyRunController* control) {
    if (stamper_) {
        stamper_->wait(control);
    }
    if (deferred_.empty()) {
        return;
    }
    flushAndStamp(destinationRoot_, deferred_);
    // Cleared only after the flush and stamping succeeded. If they throw, the list survives for
    // stampDeferredFilesAfterFailure.
    deferred_.clear();
    deferredBytes_ = 0;
}

void FileCopier::stampDeferredFilesAfterFailure(CopyRunController* control) noexcept {
    try {
        if (!deferred_.empty()) {
            if (!stamper_) {
                stamper_.emplace(destinationRoot_);
            }
            // Unlike the normal hand-over, this starts the group without waiting for the one
            // before, so a stop that ends the wait below cannot keep the last files from reaching
            // the helper.
            stamper_->start(std::move(deferred_));
            deferred_.clear();
            deferredBytes_ = 0;
        }
        if (stamper_) {
            stamper_->wait(control);
        }
    } catch (...) {
        // The run is failing for its own reason; files left unstamped are copied again later.
    }
}

void FileCopier::dropDeferredFiles() noexcept {
    try {
        if (stamper_) {
            // With a null controller no checkpoint can cut this wait short, so it lasts until the
            // helper is done with its groups.
            stamper_->wait(nullptr);
        }
    } catch (...) {
        // Forgotten with the group.
    }
    deferred_.clear();
    deferredBytes_ = 0;
}

void FileCopier::copyFileFast(const std::filesystem::path& source, const std::filesystem::path& destination,
                              CopyRunController* control) {
    checkpoint(control);
    const platform::OpenedFile input = openSource(source, control);
    const std::int64_t expected = static_cast<std::int64_t>(input.status.st_size);
    auto output = createOutput(destination);
    std::int64_t written = 0;
    // The callback runs after each step, so written is first the step's offset and then the new
    // total. A checkpoint that throws there unwinds past the pending output, which is never
    // committed.
    platform::copyFileContents(
        input.fd.get(), output.fd(), chunkSize,
        [&](std::int64_t bytes) {
            startWriteback(output.fd(), written, bytes);
            written += bytes;
            checkpoint(control);
        },
        expected);
    requireWholeFile(destination, {expected, written});
    finish(input, destination, output, control);
    // The file already has its final name here, so a stop met at this checkpoint reports an
    // exception for a copy that is complete.
    checkpoint(control);
}

void FileCopier::copyFileChunked(const std::filesystem::path& source,
                                 const std::filesystem::path& destination, CopyRunController* control,
                                 const ChunkCallback& onChunk) {
    checkpoint(control);
    const platform::OpenedFile input = openSource(source, control);
    auto output = createOutput(destination);
    requireWholeFile(destination, copyChunks(input, source, output, control, onChunk, nullptr));
    finish(input, destination, output, control);
}

std::string FileCopier::copyFileChunkedAndHash(const std::filesystem::path& source,
                                               const std::filesystem::path& destination, ChecksumMode mode,
                                               CopyRunController* control, const ChunkCallback& onChunk) {
    // Handled before a digest is chosen, because algorithmOf would answer sha256 for none.
    if (mode == ChecksumMode::none) {
        copyFileChunked(source, destination, control, onChunk);
        return {};
    }
    const platform::OpenedFile input = openSource(source, control);
    auto output = createOutput(destination);
    platform::Digest& hasher = digest(algorithmOf(mode));
    requireWholeFile(destination, copyChunks(input, source, output, control, onChunk, &hasher));
    // The digest is finished only after the byte count has been accepted, so a checksum of a
    // cut-short source is never returned.
    std::string checksum = hasher.finishHex();
    finish(input, destination, output, control);
    return checksum;
}

FileCopier::CopiedContents FileCopier::copyFileKeepingContents(const std::filesystem::path& source,
                                                               const std::filesystem::path& destination,
                                                               ChecksumMode mode, std::int64_t maxKeptBytes,
                                                               CopyRunController* control,
                                                               const ChunkCallback& onChunk) {
    const platform::OpenedFile input = openSource(source, control);
    auto output = createOutput(destination);
    CopiedContents copied;
    const auto size = static_cast<std::int64_t>(input.status.st_size);
    // The limit is inclusive. An empty source gives an engaged but empty vector, so callers must
    // tell the two results apart by whether contents has a value, not by its size.
    if (size <= maxKeptBytes) {
        copied.contents.emplace();
        copied.contents->reserve(static_cast<std::size_t>(size));
        requireWholeFile(destination,
                         copyChunks(input, source, output, control, onChunk, nullptr, &*copied.contents));
    } else {
        platform::Digest& hasher = digest(algorithmOf(mode));
        requireWholeFile(destination, copyChunks(input, source, output, control, onChunk, &hasher));
        copied.checksum = hasher.finishHex();
    }
    finish(input, destination, output, control);
    return copied;
}

std::string FileCopier::hashHex(const std::filesystem::path& source, CopyRunController* control,
                                platform::DigestAlgorithm algorithm) {
    // The temporary descriptor lives until the full expression ends, so it stays open for the
    // whole hash.
    return hashHex(platform::openSourceFile(source), source, control, algorithm);
}

std::string FileCopier::hashHex(const platform::DirectoryHandle& folder,
                                const std::filesystem::path& relative, CopyRunController* control,
                                platform::DigestAlgorithm algorithm) {
    return hashHex(folder.openForReading(relative), folder.path() / relative, control, algorithm);
}

std::string FileCopier::hashHex(const platform::UniqueFd& file, const std::filesystem::path& pathForErrors,
                                CopyRunController* control, platform::DigestAlgorithm algorithm) {
    // The digest is updated on the calling thread, one chunk at a time, whatever the file's size.
    // Only the reading may run ahead on a helper.
    platform::Digest& hasher = digest(algorithm);
    // Read on the drive the file was opened on, by this thread and the helper that reads ahead.
    const platform::DriveClaim::Use onDrive(file.drive());
    brimvale::readChunks(
        file.get(), platform::fileStatus(file.get()).size, buffers_, pathForErrors,
        [control] { checkpoint(control); },
        [&](std::span<const std::byte> bytes) { hasher.update(bytes.data(), bytes.size()); });
    return hasher.finishHex();
}

// Works from the root handle and not through the pending-file path, so it neither sets
// lastWritten_ nor gathers the link for stamping.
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
    std::optional<struct ::statx> existing;
    try {
        existing = statDestination(destination);
    } catch (...) {
        // A destination that cannot be examined counts as not reusable, which sends the caller on
        // to a fresh copy, where a lasting problem shows up as that copy's own error.
        return false;
    }
    return shouldReuseExistingDestinationFile(source, destination, existing, mode, control, sourceChecksum);
}

bool FileCopier::shouldReuseExistingDestinationFile(const SourceEntry& source,
                                                    const std::filesystem::path& destination,
                                                    const std::optional<struct ::statx>& status,
                                                    ChecksumMode mode, CopyRunController* control,
                                                    std::string* sourceChecksum) {
    try {
        // The cheap tests come first, so files of different size are never read. The mask is
        // checked because a filesystem may leave the size out, and the field then means nothing.
        if (!status || !S_ISREG(status->stx_mode) || !(status->stx_mask & STATX_SIZE) ||
            static_cast<std::int64_t>(status->stx_size) != source.fileSize) {
            return false;
        }
        if (mode == ChecksumMode::none) {
            // Without checksums the time is the only evidence beyond the size, so a missing time
            // on either side means no.
            if (!(status->stx_mask & STATX_MTIME) || !source.modifiedAt) {
                return false;
            }
            const platform::FileTime modifiedAt(std::chrono::seconds(status->stx_mtime.tv_sec) +
                                                std::chrono::nanoseconds(status->stx_mtime.tv_nsec));
            return sameTimeAtPrecision(*source.modifiedAt, modifiedAt, timePrecision_);
        }
        const auto algorithm = algorithmOf(mode);
        // Both hashes use the same digest object one after the other. That works because each call
        // returns its text before the next one resets the digest.
        std::string sourceHex = hashHex(source.url, control, algorithm);
        const std::string destinationHex =
            hashHex(folders_.folderOf(destination), destination.filename(), control, algorithm);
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

// The result depends on how the stored time differs from the one asked for. If .987654321 comes
// back as .9876543, the difference is 21 ns and the step is 100 ns; if the whole time comes back
// as 1,700,000,000 s, it is 1.987654321 s and the step is 2 s.
void FileCopier::learnTimePrecision() noexcept {
    // Odd second and every sub-second digit set, so each coarser step stores something else. Both times
    // are given: exfat-fuse takes an omitted access time as "now" for both.
    const struct timespec asked = {1'700'000'001, 987'654'321};
    const struct timespec times[2] = {asked, asked};
    try {
        // Never committed: only the hidden temporary name exists, and only while probing.
        const platform::DriveClaim::Use onDestination(platform::DriveSide::destination);
        auto probe = destinationRoot_.createPendingFile("brimvale-time-probe");
        platform::checkPosix(::futimens(probe.fd(), times));
        struct ::stat status {};
        platform::checkPosix(::fstat(probe.fd(), &status));
        // Read back from the descriptor after stamping, so this measures what the filesystem
        // reports for the file now.
        timePrecision_ = keptTimePrecision(fileTime(asked), fileTime(status.st_mtim));
    } catch (...) {
        // One nanosecond makes the reuse test demand equal times, so a failed probe can cause
        // extra copies but no looser match.
        timePrecision_ = std::chrono::nanoseconds(1);
    }
}

std::chrono::nanoseconds keptTimePrecision(platform::FileTime requested, platform::FileTime stored) {
    using std::chrono::nanoseconds;
    if (requested == stored) {
        return nanoseconds(1);
    }
    const nanoseconds difference = stored > requested ? stored - requested : requested - stored;
    for (const nanoseconds step : {nanoseconds(100), nanoseconds(1'000), nanoseconds(10'000'000),
                                   nanoseconds(1'000'000'000), nanoseconds(2'000'000'000)}) {
        // Steps are tried from fine to coarse and both conditions must hold. A stored
        // 1,700,000,001 s is a multiple of 100 ns, but lies 987,654,321 ns from the time asked
        // for, so the finer steps fail and 1 s is the first to fit.
        if (stored.time_since_epoch() % step == nanoseconds(0) && difference < step) {
            return step;
        }
    }
    return nanoseconds(1);
}

bool sameTimeAtPrecision(platform::FileTime source, platform::FileTime stored,
                         std::chrono::nanoseconds precision) {
    if (source == stored) {
        return true;
    }
    // At this precision every time is on the grid and no nonzero difference is below one step, so
    // equality was the whole test.
    if (precision <= std::chrono::nanoseconds(1)) {
        return false;
    }
    const auto difference = stored > source ? stored - source : source - stored;
    // At 2 s, a source time of 11.3 s matches a stored 10 s, which is on the grid and 1.3 s away.
    // A stored 11 s is off the grid and fails, and a source of 12 s does not match 10 s, because a
    // full step is too far.
    return stored.time_since_epoch() % precision == std::chrono::nanoseconds(0) && difference < precision;
}

} // namespace brimvale
