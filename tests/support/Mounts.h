#pragma once

#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/types.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace brimvale::testsupport {

// Why loop-mount tests cannot run here, or empty when they can.
inline std::string loopMountUnavailableReason(const std::string& mkfsTool) {
    if (!isRoot()) {
        return "loop-mounted filesystems need root";
    }
    for (const char* tool : {mkfsTool.c_str(), "mount", "umount", "truncate"}) {
        if (!findProgram(tool)) {
            return mkfsTool + ", mount, umount or truncate is missing";
        }
    }
    return {};
}

// Why exFAT images (formatted by mkfs.exfat, mounted through exfat-fuse) cannot be used here, or empty.
inline std::string exfatUnavailableReason() {
    if (std::string reason = loopMountUnavailableReason("mkfs.exfat"); !reason.empty()) {
        return reason;
    }
    if (!findProgram("mount.exfat-fuse") || !std::filesystem::exists("/dev/fuse")) {
        return "exfat-fuse or /dev/fuse is missing";
    }
    return {};
}

// Stops the filesystem mounted at mountPoint as a power cut would: what its journal has not committed
// is lost (the shutdown request of ext4 and XFS, without flushing the log). The mount stays until
// unmounted, failing every access.
inline bool shutDownWithoutFlushingJournal(const std::filesystem::path& mountPoint) {
    const OwnedFd fd(::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        return false;
    }
    constexpr unsigned long shutdownRequest = _IOR('X', 125, __u32);
    __u32 noLogFlush = 0x2;
    return ::ioctl(fd.get(), shutdownRequest, &noLogFlush) == 0;
}

// A tmpfs mounted at mountPoint while it lives: a second filesystem type for cross-filesystem copies.
class TmpfsMount final {
public:
    explicit TmpfsMount(std::filesystem::path mountPoint, const std::string& options = "size=64m")
        : mountPoint_(std::move(mountPoint)) {
        std::filesystem::create_directories(mountPoint_);
        mounted_ = programSucceeds({"mount", "-t", "tmpfs", "-o", options, "tmpfs", mountPoint_.native()});
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    ~TmpfsMount() {
        if (mounted_) {
            programSucceeds({"umount", mountPoint_.native()});
        }
    }

    bool mounted() const { return mounted_; }
    const std::filesystem::path& mountPoint() const { return mountPoint_; }

private:
    std::filesystem::path mountPoint_;
    bool mounted_ = false;
};

// `from` mounted again at `to` (mount --bind) while this lives: another mount of the same drive.
class BindMount final {
public:
    BindMount(const std::filesystem::path& from, std::filesystem::path to) : to_(std::move(to)) {
        std::filesystem::create_directories(to_);
        mounted_ = runProgram({"mount", "--bind", from.native(), to_.native()}, "/").exitStatus == 0;
    }
    ~BindMount() {
        if (mounted_ && runProgram({"umount", to_.native()}, "/").exitStatus != 0) {
            runProgram({"umount", "-l", to_.native()}, "/");
        }
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return to_; }

private:
    std::filesystem::path to_;
    bool mounted_ = false;
};

// An overlay mounted at `at` with `options` (its lowerdir=, upperdir=, workdir=) while this lives.
class OverlayMount final {
public:
    OverlayMount(const std::string& options, std::filesystem::path at) : at_(std::move(at)) {
        std::filesystem::create_directories(at_);
        mounted_ =
            runProgram({"mount", "-t", "overlay", "overlay", "-o", options, at_.native()}, "/").exitStatus ==
            0;
    }
    ~OverlayMount() {
        if (mounted_ && runProgram({"umount", at_.native()}, "/").exitStatus != 0) {
            runProgram({"umount", "-l", at_.native()}, "/");
        }
    }
    OverlayMount(const OverlayMount&) = delete;
    OverlayMount& operator=(const OverlayMount&) = delete;

    bool mounted() const { return mounted_; }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

// A filesystem image of its own, made with `mkfs` (the formatting argv without the image path, or the
// same as one space-separated text such as "mkfs.ext4 -q"), mounted with -o loop at mountPoint while
// mounted() and unmounted on destruction.
class LoopMount final {
public:
    LoopMount(std::filesystem::path image, std::vector<std::string> mkfs, std::filesystem::path mountPoint,
              unsigned megabytes = 16)
        : image_(std::move(image)), mountPoint_(std::move(mountPoint)) {
        std::filesystem::create_directories(mountPoint_);
        std::ofstream(image_, std::ios::binary | std::ios::trunc).flush();
        if (::truncate(image_.c_str(), static_cast<off_t>(megabytes) << 20) != 0) {
            return;
        }
        mkfs.push_back(image_.native());
        made_ = programSucceeds(mkfs);
    }
    // A text rather than a std::string, so that a braced list always means the argv form.
    LoopMount(std::filesystem::path image, const char* mkfsCommand, std::filesystem::path mountPoint,
              unsigned megabytes = 16)
        : LoopMount(std::move(image), words(mkfsCommand), std::move(mountPoint), megabytes) {}
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;
    ~LoopMount() { unmount(); }

    bool made() const { return made_; }
    bool mounted() const { return mounted_; }
    const std::filesystem::path& mountPoint() const { return mountPoint_; }
    const std::filesystem::path& image() const { return image_; }

    bool mount(bool readOnly = false) {
        if (!mounted_) {
            std::vector<std::string> argv = {"mount", "-o", readOnly ? "loop,ro" : "loop"};
            if (!type_.empty()) {
                argv.insert(argv.end(), {"-t", type_});
            }
            argv.insert(argv.end(), {image_.native(), mountPoint_.native()});
            mounted_ = programSucceeds(argv);
        }
        return mounted_;
    }

    // The filesystem type mount is given (for a FUSE filesystem such as "exfat-fuse"); by default
    // mount finds it out.
    void setMountType(std::string type) { type_ = std::move(type); }

    bool unmount() {
        if (mounted_) {
            mounted_ = !programSucceeds({"umount", mountPoint_.native()});
        }
        return !mounted_;
    }

private:
    static std::vector<std::string> words(const char* text) {
        std::vector<std::string> result;
        std::istringstream in(text);
        for (std::string word; in >> word;) {
            result.push_back(word);
        }
        return result;
    }

    std::filesystem::path image_;
    std::filesystem::path mountPoint_;
    std::string type_;
    bool made_ = false;
    bool mounted_ = false;
};

// A loop-mounted image in a fresh folder of its own ("volume.img", mounted at "mnt").
class LoopMountedImage final {
public:
    // Empty when the image cannot be made or mounted.
    static std::optional<LoopMountedImage> create(std::vector<std::string> mkfs, std::int64_t sizeBytes,
                                                  bool readOnly) {
        LoopMountedImage image;
        image.folder_ = std::make_unique<TempDir>();
        image.mount_ =
            std::make_unique<LoopMount>(*image.folder_ / "volume.img", std::move(mkfs),
                                        *image.folder_ / "mnt", static_cast<unsigned>(sizeBytes >> 20));
        if (!image.mount_->made() || !image.mount_->mount(readOnly)) {
            return std::nullopt;
        }
        return image;
    }

    const std::filesystem::path& mountPoint() const { return mount_->mountPoint(); }
    const std::filesystem::path& imageFile() const { return mount_->image(); }

    void unmount() { mount_->unmount(); }
    bool remount(bool readOnly) {
        mount_->unmount();
        return mount_->mount(readOnly);
    }

private:
    LoopMountedImage() = default;

    std::unique_ptr<TempDir> folder_;
    std::unique_ptr<LoopMount> mount_; // goes first: unmounted before its folder is removed
};

} // namespace brimvale::testsupport
