#pragma once

#include "platform/DirectoryHandle.h"
#include "platform/UniqueFd.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brimvale {

// One record line of a checksum manifest. Both fields are the bytes of the line (after unescaping),
// never decoded, so a name that is not UTF-8 reads back exactly as it was written.
struct ManifestRecord {
    std::string checksum;
    std::string relativePath;

    bool operator==(const ManifestRecord&) const = default;
};

// Reads a checksum manifest line by line, holding only the bytes not yet returned. Reads both the plain
// record form and the coreutils escaped form (a line starting with "\"). Failures throw SystemError; a
// malformed record line throws the file-layer error fileReadCorruptFile (259).
class ManifestReader final {
public:
    // Opens `relativePath` beneath `folder` without following links; a regular file only.
    ManifestReader(const platform::DirectoryHandle& folder, const std::filesystem::path& relativePath);
    // Reads an already open file from its current offset; `pathForErrors` names it in errors.
    ManifestReader(platform::UniqueFd file, std::filesystem::path pathForErrors);

    ManifestReader(const ManifestReader&) = delete;
    ManifestReader& operator=(const ManifestReader&) = delete;

    // The next line without its line feed and with carriage returns removed from both ends; nullopt at
    // the end of the file. A last line without a line feed is still returned.
    std::optional<std::string> nextLine();
    // The next record, skipping empty lines and lines starting with "#"; nullopt at the end of the file.
    std::optional<ManifestRecord> nextRecord();

    // Closes the file now; the destructor closes it otherwise.
    void close() { file_.reset(); }

    static constexpr std::size_t readSize = 65'536;

private:
    platform::UniqueFd file_;
    std::filesystem::path path_;
    std::string buffer_;
    // Bytes of buffer_ before this offset were already returned.
    std::size_t bufferStart_ = 0;
    bool didReadEOF_ = false;
};

// Splits one line (as returned by nextLine) into a record; throws fileReadCorruptFile when it is
// malformed. Does not skip comment or empty lines.
ManifestRecord parseManifestRecord(const std::string& line);

// Reverses the coreutils escaping of a name: "\\" is a backslash, "\n" a line feed, "\r" a carriage
// return. Any other escape, or a trailing lone backslash, is malformed (coreutils refuses it too): none.
std::optional<std::string> unescapeManifestName(std::string_view text);

} // namespace brimvale
