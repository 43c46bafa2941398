#include "engine/ImportedChecksumSidecar.h"

#include "engine/ManifestReader.h"
#include "platform/DriveClaim.h"
#include "platform/SourceFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <unistd.h>
#include <unordered_map>

namespace brimvale {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string_view trimmed(std::string_view text, bool (*drop)(char)) {
    while (!text.empty() && drop(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && drop(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool isQuoteOrSpace(char c) {
    return c == '"' || c == '\'' || c == ' ';
}

std::size_t digestLength(ChecksumMode mode) {
    switch (mode) {
    case ChecksumMode::md5:
        return 32;
    case ChecksumMode::sha256:
        return 64;
    case ChecksumMode::none:
        break;
    }
    return 0;
}

// Line breaks: LF, VT, FF, CR, and NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR in UTF-8.
std::size_t lineBreakLength(std::string_view text, std::size_t at) {
    const char c = text[at];
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
        return 1;
    }
    const auto rest = text.substr(at);
    if (rest.starts_with("\xC2\x85")) {
        return 2;
    }
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {
        return 3;
    }
    return 0;
}

std::string rootPrefix(const std::filesystem::path& sourceRoot) {
    std::string root = sourceRoot.string();
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    return root == "/" ? root : root + "/";
}

std::string_view fileName(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Buffers reused from line to line, so that a long list costs no allocation per line.
struct LineBuffers {
    std::string checksum;
    std::string path;
};

// Calls add(path, checksum) with views valid during the call for a line that holds a record.
template <typename Add>
void parseLine(std::string_view line, std::size_t length, const std::string& prefix, LineBuffers& buffers,
               const Add& add) {
    line = trimmed(line, isSpace);
    if (line.empty() || line.front() == '#') {
        return;
    }
    const bool escaped = line.front() == '\\';
    if (escaped) {
        line.remove_prefix(1);
    }
    std::size_t digits = 0;
    while (digits < line.size() && isHexDigit(line[digits])) {
        ++digits;
    }
    // A digest of another length (another algorithm, or the other mode's) would fail verification forever.
    if (digits != length || digits == line.size() || !isSpace(line[digits])) {
        return;
    }
    std::string& checksum = buffers.checksum;
    checksum.assign(line.substr(0, digits));
    std::transform(checksum.begin(), checksum.end(), checksum.begin(),
                   [](char c) { return (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c; });
    auto rest = line.substr(digits);
    while (!rest.empty() && isSpace(rest.front())) {
        rest.remove_prefix(1);
    }
    if (rest.size() > 1 && rest.front() == '*') {
        rest.remove_prefix(1);
    }
    if (rest.empty()) {
        return;
    }

    std::string& path = buffers.path;
    rest = trimmed(trimmed(rest, isSpace), isQuoteOrSpace);
    if (escaped) {
        auto name = unescapeManifestName(rest);
        if (!name) {
            return;
        }
        path = std::move(*name);
    } else {
        path.assign(rest);
    }
    std::size_t start = 0;
    if (std::string_view(path).starts_with("./")) {
        start = 2;
    }
    if (std::string_view(path).substr(start).starts_with(prefix)) {
        start += prefix.size();
    }
    if (!escaped) {
        // Lists made on Windows separate folders with backslashes; escaped lines name real backslashes.
        std::replace(path.begin() + static_cast<std::ptrdiff_t>(start), path.end(), '\\', '/');
    }
    if (start < path.size()) {
        add(std::string_view(path).substr(start), std::string_view(checksum));
    }
}

// The first byte at or after `from` that can begin a line break, or npos. A table rather than
// find_first_of, which compares each byte with every candidate: lists run to millions of lines.
std::size_t nextBreakCandidate(std::string_view text, std::size_t from) {
    static constexpr auto starts = [] {
        std::array<bool, 256> table{};
        for (const unsigned char c : {'\n', '\v', '\f', '\r', '\xC2', '\xE2'}) {
            table[c] = true;
        }
        return table;
    }();
    for (std::size_t at = from; at < text.size(); ++at) {
        if (starts[static_cast<unsigned char>(text[at])]) {
            return at;
        }
    }
    return std::string_view::npos;
}

// Calls add(path, checksum) for each record of a list's text, in order.
template <typename Add>
void forEachRecord(std::string_view text, const std::filesystem::path& sourceRoot, ChecksumMode mode,
                   const Add& add) {
    const std::size_t length = digestLength(mode);
    if (length == 0) {
        return;
    }
    const std::string prefix = rootPrefix(sourceRoot);
    LineBuffers buffers;
    // Candidates first (a fast scan), then the exact break at each.
    std::size_t start = 0;
    std::size_t at = nextBreakCandidate(text, 0);
    while (at != std::string_view::npos) {
        const std::size_t breakLength = lineBreakLength(text, at);
        if (breakLength == 0) {
            at = nextBreakCandidate(text, at + 1);
            continue;
        }
        parseLine(text.substr(start, at - start), length, prefix, buffers, add);
        start = at + breakLength;
        at = nextBreakCandidate(text, start);
    }
    parseLine(text.substr(start), length, prefix, buffers, add);
}

std::string lowerExtension(std::string_view relativePath) {
    const auto name = fileName(relativePath);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return extension;
}

bool isHidden(std::string_view relativePath) {
    std::size_t start = 0;
    while (start <= relativePath.size()) {
        if (start < relativePath.size() && relativePath[start] == '.') {
            return true;
        }
        const auto slash = relativePath.find('/', start);
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return false;
}

std::optional<std::string> readCapped(const std::filesystem::path& url) {
    const platform::DriveClaim::Use onSource(platform::DriveSide::source);
    const auto fd = platform::openSourceFile(url);
    if (static_cast<std::uintmax_t>(platform::fileStatus(fd.get()).size) > maximumChecksumListBytes) {
        return std::nullopt;
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(platform::fileStatus(fd.get()).size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (count == 0) {
            return text;
        }
        // The file may grow while it is read.
        if (text.size() + static_cast<std::size_t>(count) > maximumChecksumListBytes) {
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

// The records of a list's text that name files the source holds, so that a list of a whole archive
// costs memory only for this card's files. A list kept in a subfolder names its files the way
// `md5sum -c` run in that folder reads them: a path that names a file below the list's folder means that
// file, not a file of the same path from the source root (which would get another file's checksum and
// fail a correct copy on every run). A bare file name stands for a file elsewhere only when it is listed
// under one path and carried by one source file, so a repeated clip name never takes another folder's
// checksum. Returns false when the text holds no record at all.
bool importRecords(std::string_view text, const SourceList& entries, std::string_view listPath,
                   ChecksumMode mode, ImportedChecksumSidecar& sidecar) {
    std::unordered_map<std::string_view, std::size_t> files;
    std::unordered_map<std::string_view, int> carried;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (entries.isFile(index)) {
            files.emplace(entries.relativePath(index), index);
            ++carried[fileName(entries.relativePath(index))];
        }
    }
    struct Named {
        std::string path;
        bool several = false;
        std::string checksum;
    };
    std::unordered_map<std::string_view, Named> byName;
    const auto slash = listPath.rfind('/');
    const std::string folder(slash == std::string_view::npos ? std::string_view()
                                                             : listPath.substr(0, slash + 1));
    bool any = false;
    std::string inFolder;
    forEachRecord(text, entries.root(), mode, [&](std::string_view path, std::string_view checksum) {
        any = true;
        std::string_view key = path;
        if (!folder.empty()) {
            inFolder.assign(folder).append(path);
            if (files.contains(inFolder)) {
                key = inFolder;
            }
        }
        if (const auto file = files.find(key); file != files.end()) {
            sidecar.records.insert_or_assign(std::string(file->first), std::string(checksum));
        }
        const auto name = carried.find(fileName(key));
        if (name == carried.end() || name->second != 1) {
            return;
        }
        auto [named, added] = byName.try_emplace(name->first);
        if (added) {
            named->second.path = key;
        } else if (named->second.path != key) {
            named->second.several = true;
        }
        named->second.checksum = checksum;
    });
    for (auto& [name, named] : byName) {
        if (!named.several) {
            sidecar.uniqueNameRecords.emplace(std::string(name), std::move(named.checksum));
        }
    }
    return any;
}

} // namespace

std::optional<std::string> ImportedChecksumSidecar::checksum(const std::string& relativePath) const {
    if (const auto found = records.find(relativePath); found != records.end()) {
        return found->second;
    }
    if (const auto found = uniqueNameRecords.find(std::string(fileName(relativePath)));
        found != uniqueNameRecords.end()) {
        return found->second;
    }
    return std::nullopt;
}

std::vector<std::string_view> checksumListExtensions(ChecksumMode mode) {
    switch (mode) {
    case ChecksumMode::md5:
        return {"md5"};
    case ChecksumMode::sha256:
        return {"sha256", "sha"};
    case ChecksumMode::none:
        break;
    }
    return {};
}

ChecksumRecords parseChecksumListText(std::string_view text, const std::filesystem::path& sourceRoot,
                                      ChecksumMode mode) {
    ChecksumRecords records;
    forEachRecord(text, sourceRoot, mode, [&records](std::string_view path, std::string_view checksum) {
        records.insert_or_assign(std::string(path), std::string(checksum));
    });
    return records;
}

std::optional<ChecksumRecords> parseChecksumSidecar(const std::filesystem::path& url,
                                                    const std::filesystem::path& sourceRoot,
                                                    ChecksumMode mode) {
    try {
        const auto text = readCapped(url);
        if (!text) {
            return std::nullopt;
        }
        return parseChecksumListText(*text, sourceRoot, mode);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<ImportedChecksumSidecar> findChecksumSidecar(const std::filesystem::path& sourceRoot,
                                                           const std::vector<SourceEntry>& entries,
                                                           ChecksumMode mode) {
    return findChecksumSidecar(SourceList(sourceRoot, entries), mode);
}

std::optional<ImportedChecksumSidecar> findChecksumSidecar(const SourceList& entries, ChecksumMode mode) {
    const auto extensions = checksumListExtensions(mode);
    if (extensions.empty()) {
        return std::nullopt;
    }
    try {
        for (std::size_t index = 0; index < entries.size(); ++index) {
            const std::string& relativePath = entries.relativePath(index);
            // A link could lead the read outside the source; a folder holds no list.
            if (entries.isDirectory(index) || entries.isSymbolicLink(index) || isHidden(relativePath)) {
                continue;
            }
            const auto extension = lowerExtension(relativePath);
            if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) {
                continue;
            }
            const std::filesystem::path url = entries.root() / relativePath;
            std::optional<std::string> text;
            try {
                text = readCapped(url);
            } catch (...) {
                continue;
            }
            ImportedChecksumSidecar sidecar;
            if (!text || !importRecords(*text, entries, relativePath, mode, sidecar)) {
                continue;
            }
            sidecar.url = url;
            sidecar.mode = mode;
            return sidecar;
        }
    } catch (...) {
        // Only allocation can fail here; a missing list never fails a run.
    }
    return std::nullopt;
}

std::optional<ImportedChecksumSidecar> importedChecksumSidecar(const std::filesystem::path& sourceRoot,
                                                               const std::vector<SourceEntry>& entries,
                                                               ChecksumMode requestedMode) {
    return importedChecksumSidecar(SourceList(sourceRoot, entries), requestedMode);
}

std::optional<ImportedChecksumSidecar> importedChecksumSidecar(const SourceList& entries,
                                                               ChecksumMode requestedMode) {
    if (requestedMode != ChecksumMode::none) {
        return findChecksumSidecar(entries, requestedMode);
    }
    for (const auto mode : {ChecksumMode::md5, ChecksumMode::sha256}) {
        if (auto sidecar = findChecksumSidecar(entries, mode)) {
            return sidecar;
        }
    }
    return std::nullopt;
}

} // namespace brimvale
