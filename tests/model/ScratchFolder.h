/*
 * Gives tests disposable places on disk: a folder made under the system's temporary folder, and a
 * filesystem image that lives inside such a folder and is mounted there. The image is formatted,
 * mounted and unmounted by programs started through runProgram, whose exit status decides whether
 * creation goes on. The image object owns its scratch folder, and teardown runs in a fixed order:
 * the destructor body unmounts first, then the folder member goes and deletes the files.
 */
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace brimvale::checks_test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder final {
public:
    ScratchFolder() {
        // mkdtemp writes the real name over the six X's in place, so the pattern is a mutable
        // string and path_ is taken from it after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "brimvale-checks-XXXXXX").native();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path_ = pattern;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        // Without read, write and search rights on this folder remove_all could not empty it, so a
        // test may take them away and still have it cleaned up.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }

    // Creates a file (and its folders) holding `size` bytes.
    std::filesystem::path writeFile(const std::filesystem::path& relative, std::size_t size = 0) const {
        const auto file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out << std::string(size, 'x');
        return file;
    }

    std::filesystem::path makeFolder(const std::filesystem::path& relative) const {
        const auto folder = path_ / relative;
        std::filesystem::create_directories(folder);
        return folder;
    }

private:
    std::filesystem::path path_;
};

// Runs a program with its arguments (no shell); returns its exit status, -1 when it could not run.
inline int runProgram(const std::vector<std::string>& argv) {
    const pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        std::vector<char*> args;
        for (const auto& arg : argv) {
            // execvp takes pointers to mutable characters; the strings stay owned by argv, which
            // outlives the call.
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        // execvp finds the end of the list by this null pointer. It returns only on failure, and
        // _exit then ends the child without running the exit handlers it inherited.
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait, and status means nothing until waitpid succeeds.
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A filesystem image loop-mounted in a scratch folder (root only), unmounted on destruction.
class LoopMountedImage final {
public:
    // `mkfs` is the formatting command without the image path, e.g. {"mkfs.ext4", "-q", "-F"}.
    static std::optional<LoopMountedImage> create(std::vector<std::string> mkfs, std::int64_t sizeBytes,
                                                  bool readOnly) {
        // An early return destroys this half-built image: the scratch folder is removed, and since
        // mounted_ is still false no umount is run.
        std::optional<LoopMountedImage> image(std::in_place);
        image->scratch_ = std::make_unique<ScratchFolder>();
        const auto file = image->scratch_->path() / "volume.img";
        image->mountPoint_ = image->scratch_->makeFolder("mnt");
        // The file is created empty and then stretched to sizeBytes without writing data.
        if (::truncate(image->scratch_->writeFile("volume.img").c_str(), sizeBytes) != 0) {
            return std::nullopt;
        }
        mkfs.push_back(file.native());
        if (runProgram(mkfs) != 0) {
            return std::nullopt;
        }
        if (runProgram({"mount", "-o", readOnly ? "loop,ro" : "loop", file.native(),
                        image->mountPoint_.native()}) != 0) {
            return std::nullopt;
        }
        image->mounted_ = true;
        return image;
    }

    LoopMountedImage() = default;
    // Clearing the flag in the moved-from object leaves one owner of the mount, so it is unmounted
    // once.
    LoopMountedImage(LoopMountedImage&& other) noexcept
        : scratch_(std::move(other.scratch_)), mountPoint_(std::move(other.mountPoint_)),
          mounted_(std::exchange(other.mounted_, false)) {}
    LoopMountedImage& operator=(LoopMountedImage&&) = delete;
    ~LoopMountedImage() { unmount(); }

    const std::filesystem::path& mountPoint() const { return mountPoint_; }
    std::filesystem::path imageFile() const { return scratch_->path() / "volume.img"; }

    void unmount() {
        if (mounted_) {
            runProgram({"umount", mountPoint_.native()});
            mounted_ = false;
        }
    }

    // The same image file is mounted again, so what was written before is still there.
    bool remount(bool readOnly) {
        unmount();
        mounted_ = runProgram({"mount", "-o", readOnly ? "loop,ro" : "loop", imageFile().native(),
                               mountPoint_.native()}) == 0;
        return mounted_;
    }

private:
    std::unique_ptr<ScratchFolder> scratch_;
    std::filesystem::path mountPoint_;
    bool mounted_ = false;
};

inline bool isRoot() {
    return ::geteuid() == 0;
}

} // namespace brimvale::checks_test
