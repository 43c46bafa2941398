#pragma once

// What a thread of this process is inside, read from /proc: tests use it to see where a call hangs.

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace brimvale::testsupport {

namespace systemcallfiles {

namespace fs = std::filesystem;

// Where a call's arguments name files: a descriptor, or a folder descriptor followed by a path.
enum class Argument { none, descriptor, folderAndPath, path };

struct CallShape {
    long number;
    std::array<Argument, 6> arguments;
};

constexpr auto D = Argument::descriptor;
constexpr auto F = Argument::folderAndPath;
constexpr auto P = Argument::path;
constexpr auto N = Argument::none;

// The calls the copy engine and the previews make on files; a call not listed touches no drive here.
constexpr CallShape callShapes[] = {
    {SYS_read, {D}},
    {SYS_write, {D}},
    {SYS_pread64, {D}},
    {SYS_pwrite64, {D}},
    {SYS_readv, {D}},
    {SYS_writev, {D}},
    {SYS_preadv, {D}},
    {SYS_pwritev, {D}},
    {SYS_fsync, {D}},
    {SYS_fdatasync, {D}},
    {SYS_syncfs, {D}},
    {SYS_getdents64, {D}},
    {SYS_fstat, {D}},
    {SYS_lseek, {D}},
    {SYS_ftruncate, {D}},
    {SYS_fstatfs, {D}},
    {SYS_fchmod, {D}},
    {SYS_fchown, {D}},
    {SYS_fallocate, {D}},
    {SYS_close, {D}},
    {SYS_fgetxattr, {D}},
    {SYS_flistxattr, {D}},
    {SYS_fadvise64, {D}},
    {SYS_sync_file_range, {D}},
    {SYS_copy_file_range, {D, N, D}},
    {SYS_splice, {D, N, D}},
    {SYS_sendfile, {D, D}},
    {SYS_openat, {F}},
    {SYS_openat2, {F}},
    {SYS_newfstatat, {F}},
    {SYS_statx, {F}},
    {SYS_mkdirat, {F}},
    {SYS_unlinkat, {F}},
    {SYS_readlinkat, {F}},
    {SYS_utimensat, {F}},
    {SYS_faccessat, {F}},
    {SYS_fchmodat, {F}},
    {SYS_fchownat, {F}},
    {SYS_mknodat, {F}},
    {SYS_renameat, {F, N, F}},
    {SYS_renameat2, {F, N, F}},
    {SYS_linkat, {F, N, F}},
    {SYS_getxattr, {P}},
    {SYS_lgetxattr, {P}},
    {SYS_listxattr, {P}},
    {SYS_statfs, {P}},
    {SYS_truncate, {P}},
#ifdef SYS_open
    {SYS_open, {P}},
    {SYS_stat, {P}},
    {SYS_lstat, {P}},
    {SYS_access, {P}},
    {SYS_mkdir, {P}},
    {SYS_rmdir, {P}},
    {SYS_unlink, {P}},
    {SYS_readlink, {P}},
    {SYS_rename, {P, P}},
#endif
};

inline std::optional<fs::path> linkTarget(const fs::path& link) {
    std::error_code error;
    fs::path target = fs::read_symlink(link, error);
    if (error || target.empty()) {
        return std::nullopt;
    }
    return target;
}

inline std::optional<fs::path> descriptorFile(std::uint64_t descriptor) {
    if (descriptor > static_cast<std::uint64_t>(INT_MAX)) {
        return std::nullopt;
    }
    return linkTarget("/proc/self/fd/" + std::to_string(descriptor));
}

// A text at `address` in this process's memory, read so that an address no longer valid fails
// instead of faulting: the calling thread may have left the call and freed it meanwhile.
inline std::optional<std::string> textAt(std::uint64_t address) {
    if (address == 0) {
        return std::nullopt;
    }
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    std::string text;
    while (text.size() < PATH_MAX) {
        std::array<char, 256> chunk{};
        const std::uint64_t toPageEnd = page - (address % page);
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), toPageEnd));
        iovec local{chunk.data(), length};
        iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), length};
        const ssize_t read = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
        if (read <= 0) {
            return std::nullopt;
        }
        for (ssize_t index = 0; index < read; ++index) {
            if (chunk[static_cast<std::size_t>(index)] == '\0') {
                return text;
            }
            text.push_back(chunk[static_cast<std::size_t>(index)]);
        }
        address += static_cast<std::uint64_t>(read);
    }
    return std::nullopt;
}

inline std::optional<fs::path> namedFile(std::optional<std::uint64_t> folder, std::uint64_t pathAddress) {
    const std::optional<std::string> name = textAt(pathAddress);
    if (name && !name->empty() && name->front() == '/') {
        return fs::path(*name);
    }
    std::optional<fs::path> base;
    if (!folder || static_cast<int>(*folder) == AT_FDCWD) {
        base = linkTarget("/proc/self/cwd");
    } else {
        base = descriptorFile(*folder);
    }
    if (!base) {
        return std::nullopt;
    }
    return name && !name->empty() ? *base / *name : *base;
}

} // namespace systemcallfiles

// The same from the text of /proc/self/task/THREAD/syscall, for a thread of this process.
inline std::vector<std::filesystem::path> filesInSystemCall(std::string_view syscallText) {
    using namespace systemcallfiles;
    // "NUMBER ARG1 ... ARG6 SP PC" while inside a call; "running", or "-1 SP PC" otherwise.
    std::istringstream fields{std::string(syscallText)};
    long number = -1;
    if (!(fields >> number) || number < 0) {
        return {};
    }
    std::array<std::uint64_t, 6> arguments{};
    for (std::uint64_t& argument : arguments) {
        if (!(fields >> std::hex >> argument)) {
            return {};
        }
    }
    std::vector<fs::path> files;
    for (const CallShape& shape : callShapes) {
        if (shape.number != number) {
            continue;
        }
        for (std::size_t index = 0; index < shape.arguments.size(); ++index) {
            std::optional<fs::path> file;
            switch (shape.arguments[index]) {
            case Argument::none:
                break;
            case Argument::descriptor:
                file = descriptorFile(arguments[index]);
                break;
            case Argument::folderAndPath:
                file = index + 1 < arguments.size() ? namedFile(arguments[index], arguments[index + 1])
                                                    : std::nullopt;
                break;
            case Argument::path:
                file = namedFile(std::nullopt, arguments[index]);
                break;
            }
            if (file && file->is_absolute()) {
                files.push_back(std::move(*file));
            }
        }
        break;
    }
    return files;
}

// The files that thread `thread` of this process works on in the system call it is inside now, as the
// kernel reports it: the file behind each descriptor argument and each path it names. Empty when the
// thread runs, waits for something other than a file (a lock, a timer, a pipe), or is gone.
inline std::vector<std::filesystem::path> filesInSystemCall(pid_t thread) {
    std::ifstream stream("/proc/self/task/" + std::to_string(thread) + "/syscall");
    std::string text;
    if (!std::getline(stream, text)) {
        return {};
    }
    return filesInSystemCall(text);
}

} // namespace brimvale::testsupport
