#pragma once

#include "engine/ChecksumMode.h"
#include "engine/SourceEntry.h"
#include "engine/SourceList.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brimvale {

using ChecksumRecords = std::unordered_map<std::string, std::string>;

// A checksum list ("<hex>  <path>" lines, as md5sum and sha256sum write them) carried by the source.
struct ImportedChecksumSidecar {
    std::filesystem::path url;
    // md5 or sha256: the mode whose name extension the list has.
    ChecksumMode mode = ChecksumMode::none;
    // Lower-case hex checksums by the path the list gives, cleaned to a "/"-separated relative path; only
    // paths of files the source holds.
    ChecksumRecords records;
    // By bare file name, only for names listed once in the list and carried by one source file only, so a
    // repeated clip name never takes another folder's checksum.
    ChecksumRecords uniqueNameRecords;

    // The checksum listed under `relativePath`, else under its file name when that name is unique.
    std::optional<std::string> checksum(const std::string& relativePath) const;
};

// Lists bigger than this are passed over: no real list comes near it.
inline constexpr std::uintmax_t maximumChecksumListBytes = 64u * 1024u * 1024u;

// Name extensions (lower case) of lists of a mode: "md5"; "sha256" and "sha". None for none.
std::vector<std::string_view> checksumListExtensions(ChecksumMode mode);

// Records of a list's text. Only digests of the mode's length (32 or 64 hex digits) are taken. Lines
// starting with a backslash are in the escaped form (names holding "\\" or a line feed).
ChecksumRecords parseChecksumListText(std::string_view text, const std::filesystem::path& sourceRoot,
                                      ChecksumMode mode);

// Reads a list file without following a link; absent when it is not a readable regular file or is bigger
// than maximumChecksumListBytes.
std::optional<ChecksumRecords> parseChecksumSidecar(const std::filesystem::path& url,
                                                    const std::filesystem::path& sourceRoot,
                                                    ChecksumMode mode);

// The first list of `mode` among `entries` (the source's walk, in its order), hidden items and items in
// hidden folders left out, that yields at least one record. Never throws.
std::optional<ImportedChecksumSidecar> findChecksumSidecar(const std::filesystem::path& sourceRoot,
                                                           const std::vector<SourceEntry>& entries,
                                                           ChecksumMode mode);
std::optional<ImportedChecksumSidecar> findChecksumSidecar(const SourceList& entries, ChecksumMode mode);

// The requested mode's list; for none, an md5 list first, then a sha256 one. Never throws.
std::optional<ImportedChecksumSidecar> importedChecksumSidecar(const std::filesystem::path& sourceRoot,
                                                               const std::vector<SourceEntry>& entries,
                                                               ChecksumMode requestedMode);
std::optional<ImportedChecksumSidecar> importedChecksumSidecar(const SourceList& entries,
                                                               ChecksumMode requestedMode);

} // namespace brimvale
