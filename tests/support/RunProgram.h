#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace brimvale::testsupport {

inline bool isRoot() {
    return ::geteuid() == 0;
}

// Closes the descriptor it holds when it goes.
class OwnedFd final {
public:
    explicit OwnedFd(int fd = -1) : fd_(fd) {}
    ~OwnedFd() { reset(); }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;

    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            ::close(std::exchange(fd_, -1));
        }
    }

private:
    int fd_;
};

struct ProgramResult {
    int exitStatus = -1; // -1 when killed by a signal
    std::string output;  // stdout and stderr together
};

// Runs a program found on PATH with the given argv (no shell), in `workingDirectory` when one is given,
// with standard input on /dev/null, and waits for it. Throws when it cannot be started.
inline ProgramResult runProgram(const std::vector<std::string>& argv,
                                const std::filesystem::path& workingDirectory = {}) {
    if (argv.empty()) {
        throw std::invalid_argument("no program to run");
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    OwnedFd readEnd(pipeFds[0]);
    OwnedFd writeEnd(pipeFds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    }
    // Nothing a test runs reads its input: one that tries meets the end at once instead of waiting.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    writeEnd.reset();
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    ProgramResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A program started with standard input on /dev/null and its output and errors in the file `output`, not
// waited for: a test watches it while it runs. Killed, and reaped within a bound, when this goes first.
class RunningProgram final {
public:
    RunningProgram(const std::vector<std::string>& argv, const std::filesystem::path& output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::vector<char*> args;
        for (const auto& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        const int spawned = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            throw std::runtime_error("cannot start " + argv.front());
        }
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    ~RunningProgram() {
        if (ended()) {
            return;
        }
        ::kill(pid_, SIGKILL);
        // A thread inside a call on a drive holds the process until the drive answers.
        for (int tick = 0; tick < 1000 && !ended(); ++tick) {
            ::usleep(10'000);
        }
    }

    pid_t pid() const { return pid_; }
    // Whether it has ended, reaping it then.
    bool ended() {
        if (status_) {
            return true;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
        }
        return status_.has_value();
    }
    // Its exit status once ended; -1 when a signal ended it.
    int exitStatus() const { return status_ && WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1; }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// True when the program starts and exits with 0; never throws, so destructors may use it.
inline bool programSucceeds(const std::vector<std::string>& argv,
                            const std::filesystem::path& workingDirectory = {}) noexcept {
    try {
        return runProgram(argv, workingDirectory).exitStatus == 0;
    } catch (...) {
        return false;
    }
}

// The program's path as PATH finds it, like `command -v`.
inline std::optional<std::filesystem::path> findProgram(std::string_view name) {
    const char* searchPath = std::getenv("PATH");
    std::string_view rest = searchPath ? searchPath : "/usr/bin:/bin";
    while (true) {
        const auto colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        const std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(colon + 1);
    }
}

// The first field of `md5sum FILE` or `sha256sum FILE` for one file.
inline std::string coreutilsDigest(const std::string& program, const std::filesystem::path& file) {
    const ProgramResult result = runProgram({program, "--", file.filename().string()}, file.parent_path());
    if (result.exitStatus != 0) {
        throw std::runtime_error(program + " failed: " + result.output);
    }
    const std::string& text = result.output;
    const std::size_t start = (!text.empty() && text.front() == '\\') ? 1 : 0;
    return text.substr(start, text.find(' ') - start);
}

} // namespace brimvale::testsupport
