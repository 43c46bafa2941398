#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace brimvale::platform::testing {

// Why loop-mount tests cannot run here, or empty when they can.
inline std::string loopMountUnavailableReason(const std::string& mkfsTool) {
    if (::geteuid() != 0) {
        return "loop-mounted filesystems need root";
    }
    const std::string check = "command -v " + mkfsTool + " mount umount truncate >/dev/null 2>&1";
    if (std::system(check.c_str()) != 0) {
        return mkfsTool + ", mount, umount or truncate is missing";
    }
    return {};
}

// A tmpfs mounted at mountPoint while it lives: a second filesystem type for cross-filesystem copies.
class TmpfsMount final {
public:
    explicit TmpfsMount(std::filesystem::path mountPoint) : mountPoint_(std::move(mountPoint)) {
        std::filesystem::create_directories(mountPoint_);
        const std::string command = "mount -t tmpfs -o size=64m tmpfs '" + mountPoint_.string() + "'";
        mounted_ = std::system(command.c_str()) == 0;
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    ~TmpfsMount() {
        if (mounted_) {
            const std::string command = "umount '" + mountPoint_.string() + "'";
            (void)std::system(command.c_str());
        }
    }

    bool mounted() const { return mounted_; }
    const std::filesystem::path& mountPoint() const { return mountPoint_; }

private:
    std::filesystem::path mountPoint_;
    bool mounted_ = false;
};

// A filesystem image of its own, made with mkfsCommand ("mkfs.ext4 -q", "mkfs.vfat"), mounted with
// mount -o loop at mountPoint while mounted() and unmounted on destruction. Paths come only from our
// own temporary directories.
class LoopMount final {
public:
    LoopMount(std::filesystem::path image, const std::string& mkfsCommand, std::filesystem::path mountPoint,
              unsigned megabytes = 16)
        : image_(std::move(image)), mountPoint_(std::move(mountPoint)) {
        std::filesystem::create_directories(mountPoint_);
        const std::string make = "truncate -s " + std::to_string(megabytes) + "M " + quoted(image_) + " && " +
                                 mkfsCommand + " " + quoted(image_) + " >/dev/null 2>&1";
        made_ = std::system(make.c_str()) == 0;
    }
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;
    ~LoopMount() { unmount(); }

    bool made() const { return made_; }
    bool mounted() const { return mounted_; }
    const std::filesystem::path& mountPoint() const { return mountPoint_; }

    bool mount() {
        if (!mounted_) {
            const std::string command = "mount -o loop " + quoted(image_) + " " + quoted(mountPoint_);
            mounted_ = std::system(command.c_str()) == 0;
        }
        return mounted_;
    }

    bool unmount() {
        if (mounted_) {
            const std::string command = "umount " + quoted(mountPoint_);
            mounted_ = std::system(command.c_str()) != 0;
        }
        return !mounted_;
    }

private:
    static std::string quoted(const std::filesystem::path& path) {
        std::string text = "'";
        for (const char c : path.string()) {
            text += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        return text + "'";
    }

    std::filesystem::path image_;
    std::filesystem::path mountPoint_;
    bool made_ = false;
    bool mounted_ = false;
};

} // namespace brimvale::platform::testing
