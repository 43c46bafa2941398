/*
 * Reads a manifest back into records, undoing the forms the writer gives to awkward names. Bytes
 * come from the file in fixed-size reads into a buffer, nextLine() cuts lines from it, and
 * nextRecord() passes over comments and empty lines and hands the rest to the parser. The buffer,
 * its start offset and the end-of-file flag carry over between calls, so both methods can be mixed
 * on one reader and continue where the last call stopped.
 */
#include "engine/ManifestReader.h"

#include "platform/DriveClaim.h"
#include "platform/FileCopy.h"
#include "platform/SystemError.h"

#include <cstring>

namespace brimvale {

namespace {

[[noreturn]] void throwCorrupt() {
    throw platform::SystemError::cocoa(platform::cocoa::fileReadCorruptFile);
}

std::string unescapeName(std::string_view text) {
    std::optional<std::string> name = unescapeManifestName(text);
    if (!name) {
        throwCorrupt();
    }
    return std::move(*name);
}

} // namespace

std::optional<std::string> unescapeManifestName(std::string_view text) {
    std::string name;
    name.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            name.push_back(text[i]);
            continue;
        }
        // The backslash and the byte after it are consumed together, so a doubled backslash
        // followed by n gives a backslash and the letter n, not a line feed.
        if (++i == text.size()) {
            return std::nullopt;
        }
        switch (text[i]) {
        case '\\':
            name.push_back('\\');
            break;
        case 'n':
            name.push_back('\n');
            break;
        case 'r':
            name.push_back('\r');
            break;
        default:
            return std::nullopt;
        }
    }
    return name;
}

ManifestRecord parseManifestRecord(const std::string& line) {
    const bool escaped = !line.empty() && line.front() == '\\';
    const std::string_view body = std::string_view(line).substr(escaped ? 1 : 0);
    // The first double space splits the line, so a path may itself hold double spaces: "ab  c  d"
    // gives checksum "ab" and path "c  d".
    const std::size_t separator = body.find("  ");
    if (separator == std::string_view::npos) {
        throwCorrupt();
    }
    ManifestRecord record;
    record.checksum = std::string(body.substr(0, separator));
    const std::string_view path = body.substr(separator + 2);
    // The writer's form of a top-level "-", which the checksum tools would read as standard input.
    record.relativePath = escaped ? unescapeName(path) : path == "./-" ? std::string("-") : std::string(path);
    if (record.checksum.empty() || record.relativePath.empty()) {
        throwCorrupt();
    }
    return record;
}

ManifestReader::ManifestReader(const platform::DirectoryHandle& folder,
                               const std::filesystem::path& relativePath)
    : file_(folder.openForReading(relativePath)), path_(folder.path() / relativePath) {}

ManifestReader::ManifestReader(platform::UniqueFd file, std::filesystem::path pathForErrors)
    : file_(std::move(file)), path_(std::move(pathForErrors)) {}

std::optional<std::string> ManifestReader::nextLine() {
    const platform::DriveClaim::Use onDestination(platform::DriveSide::destination);
    std::string line;
    for (;;) {
        const std::size_t feed = buffer_.find('\n', bufferStart_);
        if (feed != std::string::npos) {
            line.assign(buffer_, bufferStart_, feed - bufferStart_);
            bufferStart_ = feed + 1;
            break;
        }
        // Nothing more will come: a remainder without a line feed is handed out once as the last
        // line, and the next call finds the buffer used up and returns nullopt.
        if (didReadEOF_) {
            if (bufferStart_ == buffer_.size()) {
                return std::nullopt;
            }
            line.assign(buffer_, bufferStart_);
            bufferStart_ = buffer_.size();
            break;
        }
        // Drop the returned bytes so the buffer holds at most one partial line plus one read.
        buffer_.erase(0, bufferStart_);
        bufferStart_ = 0;
        // Reached only when more bytes are needed, so after close() the complete lines already
        // buffered are still returned before EBADF is thrown.
        if (!file_) {
            platform::throwPosixError(EBADF, path_);
        }
        const std::size_t old = buffer_.size();
        buffer_.resize(old + readSize);
        const std::size_t got = platform::readUpTo(file_.get(), buffer_.data() + old, readSize, path_);
        buffer_.resize(old + got);
        if (got == 0) {
            didReadEOF_ = true;
        }
    }
    // A line of carriage returns alone becomes an empty string, not nullopt, which callers take as
    // the end of the file. A carriage return that belongs to a name is not lost here, because the
    // writer stores it as a backslash and an r.
    const std::size_t first = line.find_first_not_of('\r');
    if (first == std::string::npos) {
        return std::string();
    }
    const std::size_t last = line.find_last_not_of('\r');
    return line.substr(first, last - first + 1);
}

std::optional<ManifestRecord> ManifestReader::nextRecord() {
    for (;;) {
        std::optional<std::string> line = nextLine();
        if (!line) {
            return std::nullopt;
        }
        // A record starts with its checksum or a backslash, so a file whose name starts with "#"
        // is not mistaken for a comment.
        if (line->empty() || line->front() == '#') {
            continue;
        }
        return parseManifestRecord(*line);
    }
}

} // namespace brimvale
