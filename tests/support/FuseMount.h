#pragma once

#include "support/Files.h"
#include "support/RunProgram.h"
#include "support/SystemCallFiles.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace brimvale::testsupport {

// The longest a test of a fault filesystem waits for any one thing to happen; no wait of such a test
// is longer. Both bounds come from the tests' build, where they are set once.
inline constexpr std::chrono::seconds eventBound{BRIMVALE_EVENT_BOUND_SECONDS};

// A fault filesystem gives up a hang this long after its first, only as a safety net for a test that
// ended without releasing it: ten of a test's longest waits, and as long as ctest lets one test run, so
// no pass can depend on it expiring or not. A test alone releases a hang.
inline constexpr std::chrono::seconds faultFilesystemLimit{BRIMVALE_FAULT_FILESYSTEM_LIMIT_SECONDS};
static_assert(faultFilesystemLimit >= 10 * eventBound);

// The lines of a test filesystem's log that begin with `word` and a space.
inline std::size_t linesStarting(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        count += line.rfind(word + " ", 0) == 0 ? 1 : 0;
    }
    return count;
}

// Whether the test filesystem's log at `log` comes to hold what `holds` looks for within `bound`: what a
// fault filesystem did is waited for as an event, never read once right after an action.
inline bool logComesToHold(const std::filesystem::path& log,
                           const std::function<bool(const std::string&)>& holds,
                           std::chrono::milliseconds bound = eventBound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!holds(readFileOrEmpty(log))) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Whether the log at `log` comes to hold at least `count` lines beginning with `word` within `bound`.
inline bool logComesToHoldLines(const std::filesystem::path& log, const std::string& word,
                                std::size_t count = 1, std::chrono::milliseconds bound = eventBound) {
    return logComesToHold(
        log, [&](const std::string& text) { return linesStarting(text, word) >= count; }, bound);
}

// Whether every call of a hanging filesystem that stalled has returned, within `bound`.
inline bool everyStalledCallComesToReturn(const std::filesystem::path& log,
                                          std::chrono::milliseconds bound = eventBound) {
    return logComesToHold(
        log,
        [](const std::string& text) {
            return linesStarting(text, "returned") == linesStarting(text, "stalled");
        },
        bound);
}

// Whether a thread of this process (one named `name`, when given) is inside a system call (call number
// `onlyCall`, when given) on a file beneath `folder` and still in that same call a moment later, as a
// thread whose call hangs on a drive is; a child's call does not count.
inline bool aThreadIsInACallBeneath(const std::filesystem::path& folder, const std::string& name = {},
                                    std::optional<long> onlyCall = std::nullopt) {
    // Each matching thread and the call it is in; a call that is still the same a moment later hangs, where
    // one caught in passing (a read the page cache or the drive answers at once) has gone.
    const auto callsNow = [&] {
        std::vector<std::pair<std::string, std::string>> found;
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
            std::string comm;
            std::getline(std::ifstream(task.path() / "comm"), comm);
            if (!name.empty() && comm != name) {
                continue;
            }
            std::string call;
            std::getline(std::ifstream(task.path() / "syscall"), call);
            long number = -1;
            if (onlyCall && (!(std::istringstream(call) >> number) || number != *onlyCall)) {
                continue;
            }
            for (const auto& file : filesInSystemCall(call)) {
                if (std::mismatch(folder.begin(), folder.end(), file.begin(), file.end()).first ==
                    folder.end()) {
                    found.emplace_back(task.path().filename().native(), call);
                    break;
                }
            }
        }
        return found;
    };
    const auto before = callsNow();
    if (before.empty()) {
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const auto after = callsNow();
    return std::any_of(before.begin(), before.end(), [&](const auto& call) {
        return std::find(after.begin(), after.end(), call) != after.end();
    });
}

// Lets every hung call of a hanging or stalling test filesystem go on when this goes, whatever happened.
struct ReleaseAtEnd {
    std::filesystem::path file;
    ~ReleaseAtEnd() { std::ofstream(file) << "go"; }
};

// Why FUSE test filesystems cannot run here, or empty when they can.
inline std::string fuseUnavailableReason() {
    if (!isRoot()) {
        return "FUSE test filesystems need root";
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        return "/dev/fuse is not available";
    }
    if (!findProgram("fusermount3")) {
        return "fusermount3 (fuse3) is missing";
    }
    if (!programSucceeds({"/usr/bin/python3", "-c", "import fusepy"}) &&
        !programSucceeds({"/usr/bin/python3", "-c", "import fuse"})) {
        return "python3-fusepy is missing";
    }
    return {};
}

// One of the small Python filesystems in tests/support/fuse, run in the foreground at mountPoint while
// this lives. Every wait is bounded; the destructor unmounts (lazily when busy) and reaps the process.
class FuseMount final {
public:
    // `script` is a file name in tests/support/fuse; `arguments` follow the mount point.
    FuseMount(const std::string& script, const std::filesystem::path& backing,
              std::filesystem::path mountPoint, const std::vector<std::string>& arguments = {})
        : mountPoint_(std::move(mountPoint)) {
        std::filesystem::create_directories(mountPoint_);
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         std::string(BRIMVALE_SOURCE_DIR "/tests/support/fuse/") + script,
                                         backing.native(), mountPoint_.native()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> args;
        for (auto& arg : argv) {
            args.push_back(arg.data());
        }
        args.push_back(nullptr);
        // The one place the fault filesystems' own limit on a hang is set.
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::string_view(*entry).rfind("HANGING_FS_LIMIT=", 0) != 0) {
                environment.emplace_back(*entry);
            }
        }
        environment.push_back("HANGING_FS_LIMIT=" + std::to_string(faultFilesystemLimit.count()));
        std::vector<char*> variables;
        for (auto& variable : environment) {
            variables.push_back(variable.data());
        }
        variables.push_back(nullptr);
        if (::posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), variables.data()) != 0) {
            pid_ = -1;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + eventBound;
        while (std::chrono::steady_clock::now() < deadline) {
            if (isMountPoint()) {
                mounted_ = true;
                return;
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;
    ~FuseMount() {
        if (isMountPoint() && !programSucceeds({"fusermount3", "-u", mountPoint_.native()})) {
            programSucceeds({"umount", "-l", mountPoint_.native()});
        }
        reap();
    }

    bool mounted() const { return mounted_; }
    const std::filesystem::path& mountPoint() const { return mountPoint_; }

private:
    bool isMountPoint() const {
        std::ifstream mounts("/proc/self/mountinfo");
        const std::string wanted = " " + mountPoint_.native() + " ";
        for (std::string line; std::getline(mounts, line);) {
            if (line.find(wanted) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    void reap() noexcept {
        if (pid_ <= 0) {
            return;
        }
        // Unmounting ends the program; a stuck one is asked, then made, to go.
        for (int signal : {0, SIGTERM, SIGKILL}) {
            if (signal != 0) {
                ::kill(pid_, signal);
            }
            for (int i = 0; i < 250; ++i) {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }

    std::filesystem::path mountPoint_;
    pid_t pid_ = -1;
    bool mounted_ = false;
};

// An exFAT image on a loop device mounted with exfat-fuse, as a camera card or an exFAT drive is: it
// ignores letter case and gives each spelling of one file its own inode number. Unmounted (lazily when
// busy) and its loop device detached on destruction.
class ExfatFuseImage final {
public:
    // Why it cannot be made here, or empty when it can.
    static std::string unavailableReason() {
        if (!isRoot()) {
            return "loop devices need root";
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            return "/dev/fuse is not available";
        }
        for (const char* tool : {"mkfs.exfat", "mount.exfat-fuse", "losetup", "fusermount3", "truncate"}) {
            if (!findProgram(tool)) {
                return std::string(tool) + " is missing (exfatprogs, exfat-fuse, fuse3)";
            }
        }
        return {};
    }

    ExfatFuseImage(const std::filesystem::path& folder, unsigned megabytes = 32)
        : image_(folder / "exfat.img"), mountPoint_(folder / "exfat") {
        std::filesystem::create_directories(mountPoint_);
        if (!programSucceeds({"truncate", "-s", std::to_string(megabytes) + "M", image_.native()}) ||
            !programSucceeds({"mkfs.exfat", image_.native()})) {
            return;
        }
        const ProgramResult attached = runProgram({"losetup", "-f", "--show", image_.native()});
        if (attached.exitStatus != 0) {
            return;
        }
        device_ = attached.output.substr(0, attached.output.find('\n'));
        mounted_ = programSucceeds({"mount.exfat-fuse", device_, mountPoint_.native()});
    }
    ExfatFuseImage(const ExfatFuseImage&) = delete;
    ExfatFuseImage& operator=(const ExfatFuseImage&) = delete;
    ~ExfatFuseImage() {
        if (mounted_ && !programSucceeds({"fusermount3", "-u", mountPoint_.native()})) {
            programSucceeds({"umount", "-l", mountPoint_.native()});
        }
        if (!device_.empty()) {
            // The daemon may still hold the device for a moment after the unmount.
            for (int attempt = 0; attempt < 50 && !programSucceeds({"losetup", "-d", device_}); ++attempt) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }

    bool mounted() const { return mounted_; }
    const std::filesystem::path& mountPoint() const { return mountPoint_; }

private:
    std::filesystem::path image_;
    std::filesystem::path mountPoint_;
    std::string device_;
    bool mounted_ = false;
};

} // namespace brimvale::testsupport
