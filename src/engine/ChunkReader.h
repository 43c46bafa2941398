#pragma once

#include "platform/FileCopy.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace brimvale {

// Two equal buffers for reading a file in chunks, each mapped on first use and kept for the next file;
// the second only for files larger than one chunk.
class ChunkBuffers final {
public:
    explicit ChunkBuffers(std::size_t chunkBytes) : chunkBytes_(chunkBytes) {}

    std::size_t chunkBytes() const { return chunkBytes_; }
    std::span<std::byte> buffer(std::size_t index) {
        if (!buffers_[index]) {
            buffers_[index] = platform::PageBuffer(chunkBytes_);
        }
        return buffers_[index].bytes();
    }
    // Gives the memory back; the next use maps it again.
    void release() {
        buffers_[0] = {};
        buffers_[1] = {};
    }

private:
    std::size_t chunkBytes_;
    platform::PageBuffer buffers_[2];
};

// Reads an open file of `size` bytes (as it reported when opened) from its current offset to its real
// end, handing each chunk to `consume`; `check` runs before the first read and after each chunk. A file
// of one chunk or less is read on the caller's thread, the first read asking for exactly its size and one
// more read confirming the end. A larger file is read one chunk ahead on a helper thread, joined before
// this returns or throws.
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
        const std::span<std::byte> bytes = buffers.buffer(0);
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
    platform::ReadAhead ahead(fd, buffers.buffer(0), buffers.buffer(1), path);
    for (;;) {
        const std::span<const std::byte> bytes = ahead.next();
        if (bytes.empty()) {
            return;
        }
        consume(bytes);
        check();
    }
}

} // namespace brimvale
