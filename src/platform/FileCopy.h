#pragma once

#include "platform/FileTime.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace brimvale::platform {

// Copies from the current offset of sourceFd to the end, in steps of at most stepBytes, appending at
// the current offset of destinationFd. afterStep gets each step's byte count and may throw: that ends
// the copy after that step (the caller owns both descriptors). Failures throw SystemError.
void copyFileContents(int sourceFd, int destinationFd, std::int64_t stepBytes,
                      const std::function<void(std::int64_t bytesThisStep)>& afterStep);

// Gives the destination the source's permission bits (ignored where the filesystem has none) and its
// access and modification times to the nanosecond (failures thrown).
void copyTimesAndMode(int sourceFd, int destinationFd);

void setModificationTime(int fd, FileTime modifiedAt);

// Reads until size bytes or end of file; returns the count read. EINTR-safe. pathForErrors only names
// the file in a thrown SystemError.
std::size_t readUpTo(int fd, void* buffer, std::size_t size,
                     const std::optional<std::filesystem::path>& pathForErrors = std::nullopt);
// Writes all size bytes. EINTR-safe.
void writeAll(int fd, const void* data, std::size_t size,
              const std::optional<std::filesystem::path>& pathForErrors = std::nullopt);

} // namespace brimvale::platform
