#pragma once

#include "platform/FileCopy.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>

namespace brimvale {

// Two equal buffers for reading a file in chunks, each mapped on first use and kept for the next file;
// the second only for files larger than one chunk. A buffer a reader left behind in a hung read may
// still fill is given up by that reader, and mapped afresh here for the next file.
class ChunkBuffers final {
public:
    explicit ChunkBuffers(std::size_t chunkBytes) : chunkBytes_(chunkBytes) {}

    std::size_t chunkBytes() const { return chunkBytes_; }
    // The first buffer, for a file read on the caller's thread.
    std::span<std::byte> first() { return mapped(0).bytes(); }
    // Both buffers, to be lent to a reader ahead.
    platform::ReadAhead::Buffers& both() {
        mapped(0);
        mapped(1);
        return buffers_;
    }
    // Gives the memory back; the next use maps it again.
    void release() {
        buffers_[0].reset();
        buffers_[1].reset();
    }

private:
    platform::PageBuffer& mapped(std::size_t index) {
        if (!buffers_[index]) {
            buffers_[index] = std::make_shared<platform::PageBuffer>(chunkBytes_);
        }
        return *buffers_[index];
    }

    std::size_t chunkBytes_;
    platform::ReadAhead::Buffers buffers_;
};

// Reads an open file of `size` bytes (as it reported when opened) from its current offset to its real
// end, handing each chunk to `consume`; `check` runs before the first read and after each chunk. A file
// of one chunk or less is read on the caller's thread, the first read asking for exactly its size and one
// more read confirming the end. A larger file is read one chunk ahead on a helper thread; `check` also
// runs every few milliseconds while waiting for it, so a stop ends a read that hangs. That thread is
// joined before this returns or throws unless it is inside a read then (it ends by itself later).
template <typename Check, typename Consume>
void readChunks(int fd, std::int64_t size, ChunkBuffers& buffers, const std::filesystem::path& path,
                const Check& check, const Consume& consume) {
    // Small files gain nothing from a longer read-ahead; the advice is one more system call.
    constexpr std::int64_t adviseFrom = 1'048'576;
    if (size > adviseFrom) {
        platform::adviseSequentialRead(fd);
    }
    check();
    if (size <= static_cast<std::int64_t>(buffers.chunkBytes())) {
        const std::span<std::byte> bytes = buffers.first();
        std::size_t want = size > 0 ? static_cast<std::size_t>(size) : bytes.size();
        for (;;) {
            const std::size_t got = platform::readUpTo(fd, bytes.data(), want, path);
            if (got == 0) {
                return;
            }
            consume(std::span<const std::byte>(bytes.first(got)));
            check();
            want = bytes.size();
        }
    }
    platform::ReadAhead ahead(fd, buffers.both(), path);
    const std::function<void()> whileWaiting = [&check] {
        check();
    };
    for (;;) {
        const std::span<const std::byte> bytes = ahead.next(whileWaiting);
        if (bytes.empty()) {
            return;
        }
        consume(bytes);
        check();
    }
}

} // namespace brimvale
