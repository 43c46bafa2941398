/*
 * Moves file data between open descriptors. copyFileContents tries a copy inside the kernel first
 * and falls back to reading and writing through a buffer; the mode and time functions then finish
 * the destination. The copy loops declare the drive around their calls, so a hung call marks the
 * right device. ReadAhead fills two lent buffers on a thread of its own and hands them over
 * through a mutex-guarded queue, in state that can outlive the object when a read hangs.
 * HelperThread runs one job at a time, given by start() and collected by wait().
 */
#include "platform/FileCopy.h"

#include "platform/DriveClaim.h"
#include "platform/Interrupted.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <new>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace brimvale::platform {

namespace {

constexpr std::size_t fallbackBufferBytes = 4 * 1024 * 1024;

// These errors mean the pair of files or the kernel does not support the call, so reading and
// writing may still work. Any other error is a real failure and is thrown.
bool kernelCopyUnsupported(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

// Kernel-side copy of up to `size` bytes. Returns the count copied (0 at end of file), or -1 when the
// kernel cannot copy between these files and the caller should read and write instead.
std::int64_t kernelCopy(int sourceFd, int destinationFd, std::int64_t size) {
    std::int64_t done = 0;
    while (done < size) {
        // Null offsets make the call use and advance both descriptors' own positions, so a later
        // read() and write() carry on exactly where the kernel stopped.
        const DriveClaim::Use onBoth(DriveSide::source, DriveSide::destination);
        const ssize_t n = ::copy_file_range(sourceFd, nullptr, destinationFd, nullptr,
                                            static_cast<std::size_t>(size - done), 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (kernelCopyUnsupported(errno)) {
                // Progress is reported before the refusal. If 3 MiB of 8 were copied and then
                // EINVAL came, this returns 3 MiB; the next call fails at once with nothing done,
                // returns -1 and sends the caller to the buffer.
                return done > 0 ? done : -1;
            }
            throwPosixError(errno);
        }
        if (n == 0) {
            // Some filesystems report 0 before the real end; let read() decide.
            return done > 0 ? done : -1;
        }
        done += n;
    }
    return done;
}

std::size_t readFromSource(int fd, void* buffer, std::size_t size) {
    const DriveClaim::Use onSource(DriveSide::source);
    return readUpTo(fd, buffer, size);
}

void writeToDestination(int fd, const void* data, std::size_t size) {
    const DriveClaim::Use onDestination(DriveSide::destination);
    writeAll(fd, data, size);
}

// Allocated by the first bufferedCopy that needs it and kept for the later steps of the same file,
// so a copy done wholly in the kernel never pays for it.
struct Buffer {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
};

// Copies up to `size` bytes in pieces no larger than the buffer: a 10 MiB step goes as 4, 4 and 2
// MiB. Returns less than `size` only when the source ended.
std::int64_t bufferedCopy(int sourceFd, int destinationFd, std::int64_t size, Buffer& buffer) {
    if (!buffer.bytes) {
        // Left uninitialised: usually only the end-of-file read touches it.
        buffer.size = static_cast<std::size_t>(std::min<std::int64_t>(size, fallbackBufferBytes));
        buffer.bytes = std::make_unique_for_overwrite<char[]>(buffer.size);
    }
    std::int64_t done = 0;
    while (done < size) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::int64_t>(size - done, static_cast<std::int64_t>(buffer.size)));
        const std::size_t got = readFromSource(sourceFd, buffer.bytes.get(), want);
        if (got == 0) {
            break;
        }
        writeToDestination(destinationFd, buffer.bytes.get(), got);
        done += static_cast<std::int64_t>(got);
        // readUpTo comes back short only at end of file, so another read in this step is
        // pointless.
        if (got < want) {
            break;
        }
    }
    return done;
}

} // namespace

// Copies from the current positions until a step yields nothing. `expectedBytes` only shapes the
// steps: a longer source is copied to its real end, and a shorter one ends the copy without an
// error.
void copyFileContents(int sourceFd, int destinationFd, std::int64_t stepBytes,
                      const std::function<void(std::int64_t bytesThisStep)>& afterStep,
                      std::optional<std::int64_t> expectedBytes) {
    // A step of zero would copy nothing on the first round and pass for the end of the file.
    if (stepBytes <= 0) {
        throwPosixError(EINVAL);
    }
    bool useKernel = true;
    Buffer buffer;
    std::int64_t position = 0;
    bool grown = false;
    for (;;) {
        std::int64_t copied = -1;
        // With 10 MiB expected and 4 MiB steps, the kernel is asked for 4, 4 and 2 MiB, and then
        // this branch checks for more.
        if (expectedBytes && position >= *expectedBytes && !grown) {
            // The end confirmed by one small read; a source that grew goes on through the buffer.
            char probe[4096];
            const std::size_t got = readFromSource(sourceFd, probe, sizeof probe);
            if (got == 0) {
                return;
            }
            writeToDestination(destinationFd, probe, got);
            copied = static_cast<std::int64_t>(got);
            // The position is now past `expectedBytes`, so a kernel step would get a negative
            // size, copy nothing and look like the end. `grown` keeps later rounds out of the
            // probe.
            useKernel = false;
            grown = true;
        } else {
            if (useKernel) {
                const std::int64_t want =
                    expectedBytes ? std::min(stepBytes, *expectedBytes - position) : stepBytes;
                copied = kernelCopy(sourceFd, destinationFd, want);
                // One refusal turns the kernel copy off for the rest of the file; the same round
                // then goes through the buffer, so -1 never reaches `position`.
                useKernel = copied >= 0;
            }
            if (copied < 0) {
                copied = bufferedCopy(sourceFd, destinationFd, stepBytes, buffer);
            }
        }
        if (copied == 0) {
            return;
        }
        position += copied;
        if (afterStep) {
            afterStep(copied);
        }
    }
}

// Call it after the contents are written, since a later write would change the modification time
// again. A refused mode is ignored, but refused times throw.
void copyTimesAndMode(int sourceFd, int destinationFd) {
    struct ::stat status {};
    {
        const DriveClaim::Use onSource(DriveSide::source);
        checkPosix(retryInterrupted([&] { return ::fstat(sourceFd, &status); }));
    }
    const DriveClaim::Use onDestination(DriveSide::destination);
    // FAT and exFAT have no permission bits; a refusal there is not a failed copy.
    (void)::fchmod(destinationFd, status.st_mode & 07777);
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    checkPosix(retryInterrupted([&] { return ::futimens(destinationFd, times); }));
}

void copyMode(const struct ::stat& source, int destinationFd, const struct ::stat& destination) {
    const DriveClaim::Use onDestination(DriveSide::destination);
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644. Equal modes save a call to the drive.
    if ((source.st_mode & 07777) != (destination.st_mode & 07777)) {
        // FAT and exFAT have no permission bits; a refusal there is not a failed copy.
        (void)::fchmod(destinationFd, source.st_mode & 07777);
    }
}

// Works from statuses already taken, so the source drive is not touched. The declaration inside
// copyMode puts this one back when it ends, so futimens is still covered.
void copyTimesAndMode(const struct ::stat& source, int destinationFd, const struct ::stat& destination) {
    const DriveClaim::Use onDestination(DriveSide::destination);
    copyMode(source, destinationFd, destination);
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    checkPosix(retryInterrupted([&] { return ::futimens(destinationFd, times); }));
}

void setModificationTime(int fd, FileTime modifiedAt) {
    const auto since = modifiedAt.time_since_epoch();
    // Rounding down keeps the remainder non-negative for times before the epoch: -1.5 s becomes -2
    // s plus 500000000 ns. Truncating would give negative nanoseconds, which futimens refuses.
    auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const auto nanoseconds = since - seconds;
    struct timespec times[2] = {};
    // Leaves the access time as it is.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds.count());
    times[1].tv_nsec = static_cast<long>(nanoseconds.count());
    checkPosix(retryInterrupted([&] { return ::futimens(fd, times); }));
}

// Keeps reading until the buffer is full or the file ends, so a result below `size` means end of
// file. bufferedCopy relies on that.
std::size_t readUpTo(int fd, void* buffer, std::size_t size,
                     const std::optional<std::filesystem::path>& pathForErrors) {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwPosixError(errno, pathForErrors);
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void writeAll(int fd, const void* data, std::size_t size,
              const std::optional<std::filesystem::path>& pathForErrors) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwPosixError(errno, pathForErrors);
        }
        if (n == 0) {
            // A write that takes nothing and reports no error would otherwise keep this loop going
            // forever.
            throwPosixError(EIO, pathForErrors);
        }
        done += static_cast<std::size_t>(n);
    }
}

} // namespace brimvale::platform

namespace brimvale::platform {

void adviseSequentialRead(int fd) {
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

// The mapping is page-aligned and zero-filled. A size of zero makes mmap fail, so it throws
// bad_alloc too.
PageBuffer::PageBuffer(std::size_t size) : size_(size) {
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    data_ = static_cast<std::byte*>(mapped);
}

PageBuffer::~PageBuffer() {
    // Null after a move: the buffer that took the mapping unmaps it.
    if (data_) {
        ::munmap(data_, size_);
    }
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    if (this != &other) {
        if (data_) {
            ::munmap(data_, size_);
        }
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

// Starts writing the range's dirty pages without waiting for them to finish. It is a hint whose
// result is dropped, and it does not replace an fsync.
void startWriteback(int fd, std::int64_t offset, std::int64_t length) {
    const DriveClaim::Use onDestination(DriveSide::destination);
    (void)::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

// Owned jointly by the ReadAhead and its thread, so whichever ends last frees it and closes the
// descriptor.
struct ReadAhead::Shared {
    struct Filled {
        std::size_t buffer = 0;
        std::size_t size = 0;
        std::optional<SystemError> error;
    };

    Shared(UniqueFd fd, const Buffers& buffers, std::optional<std::filesystem::path> pathForErrors)
        : fd(std::move(fd)), buffers(buffers), pathForErrors(std::move(pathForErrors)) {}

    const UniqueFd fd;
    // The reader's own handles keep the memory alive for a hung read after the destructor has
    // reset those in `lent_`.
    const Buffers buffers;
    const std::optional<std::filesystem::path> pathForErrors;
    std::mutex mutex;
    std::condition_variable changed;
    // Filled chunks not yet taken, oldest first.
    std::deque<Filled> filled;
    // Buffers neither being filled, queued nor held by the consumer. Both sides go through the
    // buffers in the same order, so a count is enough to know which is free.
    std::size_t freeBuffers = 2;
    bool holding = false;
    bool finished = false;
    bool stopping = false;
    // The reader is inside a read, which may hang.
    bool reading = false;
};

namespace {

// How often a wait for the reader calls the consumer's check.
constexpr std::chrono::milliseconds readerCheckInterval{20};

// The copy stays open if the caller closes its descriptor while a read hangs. Both share one file
// position, so the caller must not read or seek meanwhile.
UniqueFd duplicate(int fd, const std::optional<std::filesystem::path>& pathForErrors) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        throwPosixError(errno, pathForErrors);
    }
    return UniqueFd(copy);
}

} // namespace

ReadAhead::ReadAhead(int fd, Buffers& buffers, std::optional<std::filesystem::path> pathForErrors)
    : lent_(buffers) {
    // Duplicated first, because the next line moves `pathForErrors` away.
    UniqueFd own = duplicate(fd, pathForErrors);
    shared_ = std::make_shared<Shared>(std::move(own), buffers, std::move(pathForErrors));
    // The thread captures the shared state and not `this`, so it may outlive the object; carriedBy
    // lets it hold the run's claim as well.
    reader_ = std::thread(DriveClaim::carriedBy([shared = shared_] { readLoop(shared); }));
}

ReadAhead::~ReadAhead() {
    bool reading = false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        // Read under the lock that sets `stopping`: if no read is under way now, the reader sees
        // `stopping` before it could begin one, and joining cannot hang on the drive.
        reading = shared_->reading;
    }
    shared_->changed.notify_all();
    if (!reading) {
        // Waiting for a buffer or done: it ends at once.
        reader_.join();
        return;
    }
    // Joining could block for as long as the read hangs. The thread ends by itself once the read
    // returns and it sees `stopping`.
    reader_.detach();
    lent_[0].reset();
    lent_[1].reset();
}

void ReadAhead::readLoop(const std::shared_ptr<Shared>& shared) noexcept {
    Shared& s = *shared;
    std::size_t index = 0;
    for (;;) {
        {
            std::unique_lock lock(s.mutex);
            s.changed.wait(lock, [&] { return s.stopping || s.freeBuffers > 0; });
            if (s.stopping) {
                return;
            }
            --s.freeBuffers;
            s.reading = true;
        }
        Shared::Filled chunk{index, 0, std::nullopt};
        try {
            const DriveClaim::Use onDrive(s.fd.drive());
            const std::span<std::byte> buffer = s.buffers[index]->bytes();
            chunk.size = readUpTo(s.fd.get(), buffer.data(), buffer.size(), s.pathForErrors);
        } catch (const SystemError& error) {
            chunk.error = error;
        } catch (...) {
            chunk.error = SystemError::posix(EIO, s.pathForErrors);
        }
        // A short chunk is not the last: one more read returns 0, and that empty chunk tells
        // next() the file has ended.
        const bool last = chunk.error.has_value() || chunk.size == 0;
        {
            std::lock_guard lock(s.mutex);
            s.reading = false;
            if (s.stopping) {
                return;
            }
            s.filled.push_back(std::move(chunk));
        }
        s.changed.notify_all();
        if (last) {
            return;
        }
        index ^= 1;
    }
}

// The returned bytes stay valid until the next call, which gives their buffer back to the reader.
// An empty span means the end.
std::span<const std::byte> ReadAhead::next(const std::function<void()>& whileWaiting) {
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    if (s.holding) {
        s.holding = false;
        ++s.freeBuffers;
        s.changed.notify_all();
    }
    // The reader has ended after its last chunk, so waiting here again would never finish.
    if (s.finished) {
        return {};
    }
    const auto filled = [&] {
        return !s.filled.empty();
    };
    while (!s.changed.wait_for(lock, readerCheckInterval, filled)) {
        if (whileWaiting) {
            // Unlocked so that the reader can deliver meanwhile, and so that a check that throws
            // leaves no lock behind.
            lock.unlock();
            whileWaiting();
            lock.lock();
        }
    }
    Shared::Filled chunk = std::move(s.filled.front());
    s.filled.pop_front();
    // Errors travel in the queue, so the chunks read before one are handed out first.
    if (chunk.error) {
        s.finished = true;
        throw *chunk.error;
    }
    if (chunk.size == 0) {
        s.finished = true;
        return {};
    }
    s.holding = true;
    return {s.buffers[chunk.buffer]->bytes().data(), chunk.size};
}

HelperThread::HelperThread() : thread_([this] { run(); }) {}

HelperThread::~HelperThread() {
    {
        std::unique_lock lock(mutex_);
        // A job already started is always finished first; its failure is dropped if nobody waited
        // for it.
        changed_.wait(lock, [this] { return !busy_; });
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

// Call it only when the previous job is done: a job not yet picked up would be replaced, and an
// uncollected failure is cleared here.
void HelperThread::start(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        job_ = std::move(job);
        busy_ = true;
        failure_.reset();
    }
    changed_.notify_all();
}

void HelperThread::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    if (failure_) {
        // Taken out as it is thrown, so a second wait() does not report it again. Only the message
        // survives, not the original exception type.
        throw std::runtime_error(*std::exchange(failure_, std::nullopt));
    }
}

void HelperThread::run() noexcept {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || busy_; });
        if (busy_) {
            // Run unlocked, so start() and wait() are not blocked on the mutex by a long job. The
            // job is destroyed with the lock held again, so wait() returns only after its captures
            // are gone.
            std::function<void()> job = std::move(job_);
            lock.unlock();
            std::optional<std::string> failure;
            try {
                job();
            } catch (const std::exception& error) {
                failure = error.what();
            } catch (...) {
                failure = "helper job failed";
            }
            lock.lock();
            failure_ = std::move(failure);
            busy_ = false;
            changed_.notify_all();
            continue;
        }
        return;
    }
}

} // namespace brimvale::platform
