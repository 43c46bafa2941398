#include "media/TemporaryFile.h"

#include "platform/Uuid.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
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
        if (fd >= 0) {
            ::close(fd);
            path_ = std::move(candidate);
            return;
        }
        if (errno != EEXIST) {
            return;
        }
    }
}

TemporaryFile::~TemporaryFile() {
    if (!path_.empty()) {
        ::unlink(path_.c_str());
    }
}

} // namespace brimvale
