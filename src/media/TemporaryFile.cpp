#include "media/TemporaryFile.h"

#include "platform/Uuid.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace brimvale {

std::filesystem::path defaultTemporaryDirectory() {
    std::error_code error;
    auto directory = std::filesystem::temp_directory_path(error);
    if (error || directory.empty()) {
        return "/tmp";
    }
    return directory;
}

namespace {

constexpr std::size_t uuidLength = 36;

bool isUuidText(std::string_view text) {
    if (text.size() != uuidLength) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        if (dash ? c != '-' : !hex) {
            return false;
        }
    }
    return true;
}

// "brimvale-<kind>-<UUID>.<extension>": a kind of lower-case letters and dashes, an extension of
// lower-case letters and digits.
bool isTemporaryName(std::string_view name) {
    constexpr std::string_view prefix = "brimvale-";
    const auto dot = name.rfind('.');
    if (name.size() > 128 || !name.starts_with(prefix) || dot == std::string_view::npos ||
        dot < prefix.size() + uuidLength + 2 || dot + 1 == name.size()) {
        return false;
    }
    const std::string_view kind = name.substr(prefix.size(), dot - uuidLength - 1 - prefix.size());
    const bool kindOk = !kind.empty() && std::all_of(kind.begin(), kind.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || c == '-';
    });
    const std::string_view extension = name.substr(dot + 1);
    const bool extensionOk = std::all_of(extension.begin(), extension.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
    return kindOk && extensionOk && name[dot - uuidLength - 1] == '-' &&
           isUuidText(name.substr(dot - uuidLength, uuidLength));
}

} // namespace

TemporaryFile::TemporaryFile(std::string_view kind, std::string_view extension,
                             const std::filesystem::path& directory) {
    // A fresh name is retried only in the unlikely case that one exists already.
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::string uuid;
        try {
            uuid = platform::Uuid::random().toString();
        } catch (...) {
            return;
        }
        std::string name = "brimvale-";
        name.append(kind).append("-").append(uuid).append(".").append(extension);
        auto candidate = directory / name;
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno != EEXIST) {
                return;
            }
            continue;
        }
        // A start-up sweep that took the file between its making and this lock removes it: either the lock
        // is refused, or the file has no name any more. Then another name is made.
        // A folder without locks keeps its files unlocked, and a sweep never removes them either.
        const bool refused = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        struct stat info {};
        if (!refused && ::fstat(fd, &info) == 0 && info.st_nlink > 0) {
            lock_ = fd;
            path_ = std::move(candidate);
            return;
        }
        ::close(fd);
    }
}

TemporaryFile::~TemporaryFile() {
    if (!path_.empty()) {
        ::unlink(path_.c_str());
    }
    if (lock_ >= 0) {
        ::close(lock_);
    }
}

void removeAbandonedTemporaryFiles(const std::filesystem::path& directory) {
    std::error_code error;
    std::filesystem::directory_iterator entries(directory, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const auto path = entries->path();
        if (!isTemporaryName(path.filename().native())) {
            continue;
        }
        struct stat named {};
        if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_uid != ::geteuid()) {
            continue;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat opened {};
        // Removed only while held, so that its maker, locking it now, finds it gone and makes another.
        if (::fstat(fd, &opened) == 0 && opened.st_ino == named.st_ino && opened.st_dev == named.st_dev &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(path.c_str());
        }
        ::close(fd);
    }
}

} // namespace brimvale
