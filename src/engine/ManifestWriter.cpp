/*
 * Builds manifest lines and writes them through a buffer to a file that exists from construction
 * on. The header and each record pass through writeText(), which sends the buffer to the
 * descriptor once it reaches the threshold. An engaged file_ means the manifest is still open, and
 * failed_ bars further writing after an error. Call close() to learn whether the lines reached the
 * medium, since the destructor swallows errors and does not sync.
 */
#include "engine/ManifestWriter.h"

#include "platform/DriveClaim.h"
#include "platform/FileCopy.h"
#include "platform/Interrupted.h"
#include "platform/SystemError.h"

#include <cerrno>
#include <unistd.h>

namespace brimvale {

std::optional<std::filesystem::path> manifestFileName(ChecksumMode mode) {
    switch (mode) {
    case ChecksumMode::none:
        return std::nullopt;
    case ChecksumMode::md5:
        return std::filesystem::path("_BRIMVALE_MD5_MANIFEST.md5");
    case ChecksumMode::sha256:
        return std::filesystem::path("_BRIMVALE_SHA256_MANIFEST.sha256");
    }
    return std::nullopt;
}

std::string manifestLine(std::string_view checksum, std::string_view relativePath) {
    const bool escape = relativePath.find_first_of("\\\n\r") != std::string_view::npos;
    std::string line;
    // The 4 covers the leading backslash, the two spaces and the line feed that writeLine() adds.
    // Each escaped byte needs one more, for which the string may grow.
    line.reserve(checksum.size() + relativePath.size() + 4);
    if (escape) {
        line.push_back('\\');
    }
    line.append(checksum);
    line.append("  ");
    if (!escape) {
        line.append(relativePath == "-" ? "./-" : relativePath);
        return line;
    }
    for (const char byte : relativePath) {
        switch (byte) {
        case '\\':
            line.append("\\\\");
            break;
        case '\n':
            line.append("\\n");
            break;
        case '\r':
            line.append("\\r");
            break;
        default:
            line.push_back(byte);
        }
    }
    return line;
}

namespace {

platform::DirectoryHandle::PendingFile createInPlace(const platform::DirectoryHandle& folder,
                                                     const std::filesystem::path& relativePath) {
    auto file = folder.createPendingFile(relativePath);
    // The empty manifest takes the name at once, as the run expects a manifest to exist from the
    // start; the descriptor stays open for the lines.
    file.commit();
    return file;
}

} // namespace

ManifestWriter::ManifestWriter(const platform::DirectoryHandle& folder,
                               const std::filesystem::path& relativePath)
    : path_(folder.path() / relativePath), file_(createInPlace(folder, relativePath)) {
    const platform::DriveClaim::Use onDestination(platform::DriveSide::destination);
    // The buffer is below the threshold before each append, so a line of up to 4096 bytes fits
    // without a reallocation.
    buffer_.reserve(flushThreshold + 4096);
}

ManifestWriter::~ManifestWriter() {
    const platform::DriveClaim::Use onDestination(platform::DriveSide::destination);
    // Empty after a successful close(), so nothing is written twice.
    if (file_) {
        try {
            flush();
        } catch (...) {
            // Best effort only: the run already failed for another reason.
        }
    }
}

void ManifestWriter::writeHeader(ChecksumMode mode) {
    // The lines start with "#", which makes ManifestReader::nextRecord() skip them.
    std::string header = "# Brimvale Checksum Manifest\n# algorithm: ";
    header += rawValue(mode);
    header += "\n# format: <checksum>  <relative-path>\n";
    writeText(header);
}

void ManifestWriter::writeLine(std::string_view checksum, std::string_view relativePath) {
    std::string line = manifestLine(checksum, relativePath);
    line.push_back('\n');
    writeText(line);
}

void ManifestWriter::close() {
    const platform::DriveClaim::Use onDestination(platform::DriveSide::destination);
    if (!file_) {
        return;
    }
    // flush() returns quietly after a failed write, so without this check close() would report
    // success for a manifest that lacks lines.
    if (failed_) {
        platform::throwPosixError(EIO, path_);
    }
    flush();
    // Must follow flush(), as it can sync only bytes already handed to the system. The file is
    // released after the sync succeeds, which makes a second close() a no-op.
    platform::checkPosix(platform::retryInterrupted([&] { return ::fdatasync(file_->fd()); }), path_);
    file_.reset();
}

void ManifestWriter::writeText(std::string_view text) {
    if (!file_ || failed_) {
        platform::throwPosixError(file_ ? EIO : EBADF, path_);
    }
    buffer_.append(text);
    if (buffer_.size() >= flushThreshold) {
        flush();
    }
}

void ManifestWriter::flush() {
    const platform::DriveClaim::Use onDestination(platform::DriveSide::destination);
    if (buffer_.empty() || failed_) {
        return;
    }
    // Set before the write and cleared after it, so an exception from writeAll() leaves it set.
    // The buffer then still holds bytes that may be partly in the file, and a retry, even from the
    // destructor, would repeat them.
    failed_ = true;
    platform::writeAll(file_->fd(), buffer_.data(), buffer_.size(), path_);
    failed_ = false;
    buffer_.clear();
}

} // namespace brimvale
