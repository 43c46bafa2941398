#pragma once

#include "engine/ChecksumMode.h"
#include "platform/DirectoryHandle.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brimvale {

// "_BRIMVALE_MD5_MANIFEST.md5" or "_BRIMVALE_SHA256_MANIFEST.sha256"; nullopt for none (no manifest).
std::optional<std::filesystem::path> manifestFileName(ChecksumMode mode);

// One record line without its line feed: checksum, two spaces, path. A path holding a line feed,
// carriage return or backslash takes the coreutils escaped form: the line starts with "\" and the path
// has "\\", "\n" and "\r" in place of those bytes. A top-level "-" is written "./-", since the checksum
// tools read "-" as standard input. Every other path is written as is.
std::string manifestLine(std::string_view checksum, std::string_view relativePath);

// Writes one checksum manifest. The new file replaces any item of that name at once (a file or a link,
// never written through), so a manifest is never appended to. Lines are buffered; every line reaches
// the file and is flushed to the medium before close() returns. Failures throw SystemError.
class ManifestWriter final {
public:
    ManifestWriter(const platform::DirectoryHandle& folder, const std::filesystem::path& relativePath);
    // Without close(), the buffered lines are still written (errors ignored) so that a failed run keeps
    // the lines written so far.
    ~ManifestWriter();

    ManifestWriter(const ManifestWriter&) = delete;
    ManifestWriter& operator=(const ManifestWriter&) = delete;

    void writeHeader(ChecksumMode mode);
    void writeLine(std::string_view checksum, std::string_view relativePath);
    void close();

    const std::filesystem::path& path() const { return path_; }

    static constexpr std::size_t flushThreshold = 65'536;

private:
    void writeText(std::string_view text);
    void flush();

    std::filesystem::path path_;
    std::optional<platform::DirectoryHandle::PendingFile> file_;
    std::string buffer_;
    // A write failed part-way: nothing more is written, so no line can be doubled or cut.
    bool failed_ = false;
};

} // namespace brimvale
