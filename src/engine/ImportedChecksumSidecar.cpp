#include "engine/ImportedChecksumSidecar.h"

#include "platform/SourceFile.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <unordered_set>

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

// The coreutils escaped name form: "\\" and "\n" (and "\r" in newer versions). Anything else is invalid.
std::optional<std::string> unescapeName(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 == text.size()) {
            return std::nullopt;
        }
        switch (text[++i]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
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

void parseLine(std::string_view line, std::size_t length, const std::string& prefix,
               ChecksumRecords& records) {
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
    std::string checksum(line.substr(0, digits));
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

    std::string path;
    rest = trimmed(trimmed(rest, isSpace), isQuoteOrSpace);
    if (escaped) {
        auto name = unescapeName(rest);
        if (!name) {
            return;
        }
        path = std::move(*name);
    } else {
        path = std::string(rest);
    }
    if (path.starts_with("./")) {
        path.erase(0, 2);
    }
    if (path.starts_with(prefix)) {
        path.erase(0, prefix.size());
    }
    if (!escaped) {
        // Lists made on Windows separate folders with backslashes; escaped lines name real backslashes.
        std::replace(path.begin(), path.end(), '\\', '/');
    }
    if (!path.empty()) {
        records[std::move(path)] = std::move(checksum);
    }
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
    const auto fd = platform::openSourceFile(url);
    if (static_cast<std::uintmax_t>(platform::fileStatus(fd.get()).size) > maximumChecksumListBytes) {
        return std::nullopt;
    }
    std::string text;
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

// A list kept in a subfolder names its files the way `md5sum -c` run in that folder reads them: a path
// that names a file below the list's folder means that file, not a file of the same path from the
// source root (which would get another file's checksum and fail a correct copy on every run).
ChecksumRecords relativeToListFolder(ChecksumRecords records, std::string_view listPath,
                                     const std::vector<SourceEntry>& entries) {
    const auto slash = listPath.rfind('/');
    if (slash == std::string_view::npos) {
        return records;
    }
    const std::string folder(listPath.substr(0, slash + 1));
    std::unordered_set<std::string_view> files;
    for (const auto& entry : entries) {
        if (!entry.isDirectory || entry.isSymbolicLink) {
            files.insert(entry.relativePath);
        }
    }
    ChecksumRecords resolved;
    for (auto& [path, checksum] : records) {
        std::string inFolder = folder + path;
        resolved[files.contains(inFolder) ? std::move(inFolder) : path] = std::move(checksum);
    }
    return resolved;
}

ChecksumRecords uniqueNames(const ChecksumRecords& records, const std::vector<SourceEntry>& entries) {
    std::unordered_map<std::string_view, int> listed;
    for (const auto& [path, checksum] : records) {
        ++listed[fileName(path)];
    }
    std::unordered_map<std::string_view, int> carried;
    for (const auto& entry : entries) {
        if (!entry.isDirectory || entry.isSymbolicLink) {
            ++carried[fileName(entry.relativePath)];
        }
    }
    ChecksumRecords byName;
    for (const auto& [path, checksum] : records) {
        const auto name = fileName(path);
        const auto source = carried.find(name);
        if (listed[name] == 1 && (source == carried.end() || source->second == 1)) {
            byName.emplace(std::string(name), checksum);
        }
    }
    return byName;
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
    const std::size_t length = digestLength(mode);
    if (length == 0) {
        return records;
    }
    const std::string prefix = rootPrefix(sourceRoot);
    // Candidates first (a fast scan), then the exact break at each.
    constexpr std::string_view breakStarts{"\n\v\f\r\xC2\xE2", 6};
    std::size_t start = 0;
    std::size_t at = text.find_first_of(breakStarts);
    while (at != std::string_view::npos) {
        const std::size_t breakLength = lineBreakLength(text, at);
        if (breakLength == 0) {
            at = text.find_first_of(breakStarts, at + 1);
            continue;
        }
        parseLine(text.substr(start, at - start), length, prefix, records);
        start = at + breakLength;
        at = text.find_first_of(breakStarts, start);
    }
    parseLine(text.substr(start), length, prefix, records);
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
    const auto extensions = checksumListExtensions(mode);
    if (extensions.empty()) {
        return std::nullopt;
    }
    try {
        for (const auto& entry : entries) {
            // A link could lead the read outside the source; a folder holds no list.
            if (entry.isDirectory || entry.isSymbolicLink || isHidden(entry.relativePath)) {
                continue;
            }
            const auto extension = lowerExtension(entry.relativePath);
            if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) {
                continue;
            }
            auto records = parseChecksumSidecar(entry.url, sourceRoot, mode);
            if (!records || records->empty()) {
                continue;
            }
            ImportedChecksumSidecar sidecar;
            sidecar.url = entry.url;
            sidecar.mode = mode;
            sidecar.records = relativeToListFolder(std::move(*records), entry.relativePath, entries);
            sidecar.uniqueNameRecords = uniqueNames(sidecar.records, entries);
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
    if (requestedMode != ChecksumMode::none) {
        return findChecksumSidecar(sourceRoot, entries, requestedMode);
    }
    for (const auto mode : {ChecksumMode::md5, ChecksumMode::sha256}) {
        if (auto sidecar = findChecksumSidecar(sourceRoot, entries, mode)) {
            return sidecar;
        }
    }
    return std::nullopt;
}

} // namespace brimvale
