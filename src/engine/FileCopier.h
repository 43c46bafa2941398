#pragma once

#include "engine/ChecksumMode.h"
#include "engine/ChunkReader.h"
#include "engine/CopyError.h"
#include "engine/SourceEntry.h"
#include "engine/SourcePrefetcher.h"
#include "engine/TimeStamper.h"
#include "platform/Digest.h"
#include "platform/DirectoryHandle.h"
#include "platform/FileCopy.h"
#include "platform/FileTime.h"
#include "platform/FolderCursor.h"
#include "platform/UniqueFd.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace brimvale {

class CopyRunController;

// The per-item workers of one engine: copy one regular file (plain, chunked, or chunked while hashing),
// recreate one symbolic link, hash one file, and decide whether an existing destination file can stay.
//
// Sources are absolute paths, opened read-only without following a link and only when they are regular
// files. Destinations are relative paths beneath the job folder given at construction and never follow
// a link. A new file is written under a temporary sibling name and takes its final name only when it is
// complete, with the source's modification time (to the nanosecond) and mode: a failed or stopped copy
// leaves any earlier file of that name untouched. Failures throw SystemError or, from the run
// controller's checkpoint, CopyError. A source whose reads end before (or run past) the size it had
// when opened fails with the file-size mismatch error naming the destination's relative path and is
// not committed. `control` may be null.
//
// A file larger than one chunk is read on a helper thread one chunk ahead (two chunk buffers per copier,
// allocated on first use) and, when hashed while copied, hashed on a second helper while the caller
// writes. The checkpoint still runs once per chunk on the caller's thread, errors reach the caller as
// values, and the helpers are joined before any operation returns or throws.
//
// The copier keeps the destination folder it last wrote into open, so the files of one folder are
// created beneath it without reaching the folder again for each.
class FileCopier final {
public:
    using ChunkCallback = std::function<void(std::int64_t bytesWritten)>;
    // Consulted when a finished file finds an item under its final name: may throw to refuse replacing it.
    using ExistingItemCheck = std::function<void(const struct ::statx& existing)>;

    // What a copy left at its destination.
    struct WrittenFile {
        dev_t device = 0;
        ino_t inode = 0;
        std::int64_t size = 0;
    };

    static constexpr std::int64_t chunkSize = 33'554'432;

    // `destinationRoot` must outlive the copier.
    explicit FileCopier(const platform::DirectoryHandle& destinationRoot);

    FileCopier(const FileCopier&) = delete;
    FileCopier& operator=(const FileCopier&) = delete;

    // When on, every copy gives a new file the source's times only once its data has reached the
    // medium: files gather (up to maxDeferredFiles or maxDeferredBytes) and are flushed together by
    // one syncfs, then stamped. A file cut short by a power loss therefore never carries the source's
    // time, which is all the none-mode reuse test can go by. Gathered files hold no descriptor: each is
    // reopened once beneath the destination root to be stamped, and one replaced meanwhile is left
    // unstamped. The mode is given when the file is finished. A full group is flushed and stamped on a
    // helper thread while the next group copies; a failure there is thrown by the copy that hands the
    // next group over, or by stampDeferredFiles. The helper is never joined (a flush may hang on a failing
    // drive): waits for it call the run controller's checkpoint, and it finishes its groups on its own.
    // Off by default.
    void setDeferTimesUntilDurable(bool defer) { deferTimes_ = defer; }
    // Waits for the groups being stamped, then flushes the destination filesystem and stamps every
    // gathered file. Failures throw SystemError or CopyError (also the checkpoint's, while waiting).
    void stampDeferredFiles(CopyRunController* control = nullptr);
    // After a failed or stopped run: hands the gathered files to the helper and waits for it unless the
    // run is being stopped, so what was flushed before the failure keeps the source's times. Never throws.
    void stampDeferredFilesAfterFailure(CopyRunController* control) noexcept;
    // Forgets the gathered files without stamping them (they keep the time they were written at); groups
    // already handed over are waited for, and their failure forgotten.
    void dropDeferredFiles() noexcept;
    // While times are held back: gives an existing file kept for `source` (its status `existing`) the
    // source's times with the next flush, unless it already has its modification time. For a file an
    // interrupted run wrote, whose data may not have reached the medium yet.
    void stampKeptFileWhenDurable(const std::filesystem::path& source,
                                  const std::filesystem::path& destination, const struct ::statx& existing,
                                  CopyRunController* control);

    // Each flush commits the destination's journal and waits for the drive, so a group shares one among
    // many small files; a run that loses its drive copies at most two groups' files again when resumed
    // (the one being stamped and the one gathering).
    static constexpr std::size_t maxDeferredFiles = 8192;
    static constexpr std::int64_t maxDeferredBytes = 1'073'741'824;

    // Finds out how finely the destination keeps modification times, by stamping a temporary file with
    // a known time and reading back what was stored; the none-mode reuse test then compares at that
    // precision. Until learnt, and when the probe fails, times compare to the nanosecond.
    void learnTimePrecision() noexcept;
    std::chrono::nanoseconds timePrecision() const { return timePrecision_; }

    // Called with the item in the way whenever a finished copy's final name is taken; when it returns, the
    // item (unless a folder) is replaced. Unset, items are replaced without asking.
    void setExistingItemCheck(ExistingItemCheck check) { existingItemCheck_ = std::move(check); }

    // Has a source file (a regular file of some size, by the walk) opened ahead of its copy on a helper
    // thread, which starts its reading into the page cache, so the reads of many small files overlap on
    // the medium. The copy of that path takes the open file; those passed over are closed. At most
    // maxOpenedAhead stay open.
    void openAhead(const std::filesystem::path& source) noexcept;
    static constexpr std::size_t maxOpenedAhead = 48;

    // The status of an item at `destination`, not following a link; nullopt when nothing is there.
    std::optional<struct ::statx> statDestination(const std::filesystem::path& destination);

    // The file the last successful copy of a regular file wrote.
    const std::optional<WrittenFile>& lastWrittenFile() const { return lastWritten_; }

    // Gives the chunk buffers' memory back; a later copy maps them again.
    void releaseBuffers() { buffers_.release(); }

    // Kernel-side copy; a checkpoint before, after, and after each chunk-sized step.
    void copyFileFast(const std::filesystem::path& source, const std::filesystem::path& destination,
                      CopyRunController* control);
    // A checkpoint before starting and before each read; `onChunk` after each written chunk.
    void copyFileChunked(const std::filesystem::path& source, const std::filesystem::path& destination,
                         CopyRunController* control, const ChunkCallback& onChunk);
    // Hashes the bytes read from the source while copying them; a checkpoint before each read. The
    // checksum text, or the empty text for none (a plain chunked copy).
    std::string copyFileChunkedAndHash(const std::filesystem::path& source,
                                       const std::filesystem::path& destination, ChecksumMode mode,
                                       CopyRunController* control, const ChunkCallback& onChunk);

    // What copyFileKeepingContents gave: the bytes read from the source, or its checksum text.
    struct CopiedContents {
        std::optional<std::vector<std::byte>> contents;
        std::string checksum;
    };
    // As copyFileChunkedAndHash, except that a source holding at most `maxKeptBytes` when opened is not
    // hashed here: the bytes read from it (those written) are returned instead, to be hashed elsewhere.
    CopiedContents copyFileKeepingContents(const std::filesystem::path& source,
                                           const std::filesystem::path& destination, ChecksumMode mode,
                                           std::int64_t maxKeptBytes, CopyRunController* control,
                                           const ChunkCallback& onChunk);

    // The checksum text of a source file (absolute path).
    std::string hashHex(const std::filesystem::path& source, CopyRunController* control,
                        platform::DigestAlgorithm algorithm);
    // The checksum text of a file beneath `folder`, opened without following links.
    std::string hashHex(const platform::DirectoryHandle& folder, const std::filesystem::path& relative,
                        CopyRunController* control, platform::DigestAlgorithm algorithm);
    // The checksum text of an open file from its current offset; `pathForErrors` names it in errors.
    std::string hashHex(const platform::UniqueFd& file, const std::filesystem::path& pathForErrors,
                        CopyRunController* control, platform::DigestAlgorithm algorithm);

    // Recreates the source link's text (unresolved, relative stays relative) at the destination,
    // replacing a file or link there. A checkpoint before and after.
    void copySymbolicLink(const std::filesystem::path& source, const std::filesystem::path& destination,
                          CopyRunController* control);

    // Whether the regular file at `destination` may stand for `source`: same size, and equal checksums
    // (md5, sha256) or equal modification times at the destination's precision (none). A stop or a drive loss
    // met while hashing is thrown; every other error answers no. When the answer is yes in a checksum mode,
    // `sourceChecksum` (if given) receives the source's checksum.
    bool shouldReuseExistingDestinationFile(const SourceEntry& source,
                                            const std::filesystem::path& destination, ChecksumMode mode,
                                            CopyRunController* control,
                                            std::string* sourceChecksum = nullptr);
    // The same with the destination's status already taken (nullopt: nothing there).
    bool shouldReuseExistingDestinationFile(const SourceEntry& source,
                                            const std::filesystem::path& destination,
                                            const std::optional<struct ::statx>& existing, ChecksumMode mode,
                                            CopyRunController* control, std::string* sourceChecksum);

    // A source's size when it was opened, and the bytes its reads gave.
    struct CopiedBytes {
        std::int64_t expected = 0;
        std::int64_t copied = 0;
    };

private:
    platform::Digest& digest(platform::DigestAlgorithm algorithm);
    platform::OpenedFile openSource(const std::filesystem::path& source, CopyRunController* control);
    platform::DirectoryHandle::PendingFile createOutput(const std::filesystem::path& destination);
    // A checkpoint before the first read and after each chunk is consumed.
    template <typename Consume>
    void readChunks(const platform::OpenedFile& source, const std::filesystem::path& sourcePath,
                    CopyRunController* control, const Consume& consume);
    // Gives the finished file the source's mode and times (or, deferred, leaves it the time of writing)
    // and its final name.
    void finish(const platform::OpenedFile& source, const std::filesystem::path& destination,
                platform::DirectoryHandle::PendingFile& output, CopyRunController* control);
    void deferStamp(StampedFile file, CopyRunController* control);
    // Hands the gathered files to the stamping thread, once it has finished the groups before.
    void handOverDeferredFiles(CopyRunController* control);
    CopiedBytes copyChunks(const platform::OpenedFile& source, const std::filesystem::path& sourcePath,
                           platform::DirectoryHandle::PendingFile& destination, CopyRunController* control,
                           const ChunkCallback& onChunk, platform::Digest* digest,
                           std::vector<std::byte>* kept = nullptr);

    const platform::DirectoryHandle& destinationRoot_;
    platform::Digest md5_{platform::DigestAlgorithm::md5};
    platform::Digest sha256_{platform::DigestAlgorithm::sha256};
    // Chunk buffers, each mapped on first use and reused for every file; the second only for files
    // larger than one chunk.
    ChunkBuffers buffers_{static_cast<std::size_t>(chunkSize)};
    SourcePrefetcher prefetcher_{maxOpenedAhead};
    platform::FolderCursor folders_{destinationRoot_};
    ExistingItemCheck existingItemCheck_;
    std::optional<WrittenFile> lastWritten_;
    bool deferTimes_ = false;
    std::vector<StampedFile> deferred_;
    std::int64_t deferredBytes_ = 0;
    std::chrono::nanoseconds timePrecision_{1};
    std::optional<TimeStamper> stamper_;
};

// The coarsest step a filesystem may keep times at that still explains storing `stored` for a time
// asked to be `requested`: 1 ns when they are equal, else the finest of the usual steps (100 ns, 1 µs,
// 10 ms, 1 s, 2 s) that `stored` is a whole multiple of and lies within; 1 ns when none fits.
std::chrono::nanoseconds keptTimePrecision(platform::FileTime requested, platform::FileTime stored);

// The none-mode time test: equal, or (for a coarser precision) a stored time on the precision's grid
// less than one step from the source's.
bool sameTimeAtPrecision(platform::FileTime source, platform::FileTime stored,
                         std::chrono::nanoseconds precision);

} // namespace brimvale
