#pragma once

#include "platform/FileTime.h"
#include "platform/SystemError.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace brimvale::platform {

// Copies from the current offset of sourceFd to the end, in steps of at most stepBytes, appending at
// the current offset of destinationFd. afterStep gets each step's byte count and may throw: that ends
// the copy after that step (the caller owns both descriptors). With `expectedBytes` (what the source
// said it holds when opened) the kernel copies that much and one plain read confirms the end, so a
// source that grew is still copied to its real end. Failures throw SystemError.
void copyFileContents(int sourceFd, int destinationFd, std::int64_t stepBytes,
                      const std::function<void(std::int64_t bytesThisStep)>& afterStep,
                      std::optional<std::int64_t> expectedBytes = std::nullopt);

// Gives the destination the source's permission bits (ignored where the filesystem has none) and its
// access and modification times to the nanosecond (failures thrown).
void copyTimesAndMode(int sourceFd, int destinationFd);
// The same from the source's known status; the permission bits are left alone when `destination`
// already has them.
void copyTimesAndMode(const struct ::stat& source, int destinationFd, const struct ::stat& destination);
// Only the permission bits, as copyTimesAndMode gives them.
void copyMode(const struct ::stat& source, int destinationFd, const struct ::stat& destination);

void setModificationTime(int fd, FileTime modifiedAt);

// Reads until size bytes or end of file; returns the count read. EINTR-safe. pathForErrors only names
// the file in a thrown SystemError.
std::size_t readUpTo(int fd, void* buffer, std::size_t size,
                     const std::optional<std::filesystem::path>& pathForErrors = std::nullopt);
// Writes all size bytes. EINTR-safe.
void writeAll(int fd, const void* data, std::size_t size,
              const std::optional<std::filesystem::path>& pathForErrors = std::nullopt);

// Tells the kernel the whole file will be read once from start to end, so it reads ahead further.
// Advice only: a refusal is ignored.
void adviseSequentialRead(int fd);

// Starts writing the given range of a file to its medium without waiting for it, so a large copy
// streams to the medium instead of piling up in the page cache until the final flush. Advice only:
// write failures surface at the flush that follows.
void startWriteback(int fd, std::int64_t offset, std::int64_t length);

// Memory for file data mapped straight from the kernel and returned to it on destruction, so a buffer of
// many megabytes given back really leaves the process. Its pages are touched only when used.
class PageBuffer final {
public:
    PageBuffer() = default;
    explicit PageBuffer(std::size_t size);
    ~PageBuffer();
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    std::span<std::byte> bytes() const { return {data_, size_}; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    std::byte* data_ = nullptr;
    std::size_t size_ = 0;
};

// Reads a file from its current offset on a helper thread, one buffer ahead of the consumer, so that
// reading overlaps whatever the consumer does with the previous chunk. Two buffers of equal size
// alternate; each chunk but the last fills a whole buffer. A read failure reaches the consumer as a value
// and is thrown by next() on the consumer's thread.
//
// A read can hang for as long as its drive does (a dead FUSE drive, a stalled share), so the reader owns
// what it touches: a descriptor of its own for the file and a share of both buffers. Destruction joins it
// only when it is not inside a read; otherwise it is left to end by itself once that read returns, and
// the caller's buffers are emptied so that memory a late read may still fill is never handed out again.
class ReadAhead final {
public:
    using Buffers = std::array<std::shared_ptr<PageBuffer>, 2>;

    // `buffers` must both be mapped, of equal size, and outlive this object.
    ReadAhead(int fd, Buffers& buffers, std::optional<std::filesystem::path> pathForErrors);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next chunk in file order, empty at the end of the file. The bytes stay valid until the next
    // call, which hands their buffer back to the reader. Throws the reader's SystemError. While it waits
    // for the reader, `whileWaiting` (if set) is called every few milliseconds; what it throws ends the
    // wait.
    std::span<const std::byte> next(const std::function<void()>& whileWaiting = {});

private:
    struct Shared;
    static void readLoop(const std::shared_ptr<Shared>& shared) noexcept;

    Buffers& lent_;
    std::shared_ptr<Shared> shared_;
    // Last member: started once everything above exists.
    std::thread reader_;
};

// Runs one job at a time on a helper thread while the caller does something else, for example hashing
// a chunk while the caller writes it. A job that throws is reported by wait() on the caller's thread as
// a std::runtime_error with its text; nothing is thrown across threads. Destruction waits for a running
// job and joins the helper.
class HelperThread final {
public:
    HelperThread();
    ~HelperThread();
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    // The previous job must have been waited for.
    void start(std::function<void()> job);
    void wait();

private:
    void run() noexcept;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool busy_ = false;
    bool stopping_ = false;
    std::optional<std::string> failure_;
    std::thread thread_;
};

} // namespace brimvale::platform
