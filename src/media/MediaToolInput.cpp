/*
 * Decides which local media files may be read, and builds the input part of the command line for
 * the tools that read them. The two halves don't call each other: admission inspects the file
 * system and returns a path or nothing, while the argument builder works from the name and doesn't
 * check what is on disk. The path to pass on is therefore the one admission returned, which for a
 * link is its target.
 */
#include "media/MediaToolInput.h"

#include "platform/UniqueFd.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

namespace brimvale {

namespace {

constexpr std::array<std::string_view, 14> imageExtensions{
    "jpg", "jpeg", "jpe", "png", "tif", "tiff", "bmp", "gif", "webp", "jp2", "dng", "thm", "heic", "heif"};

// Bytes outside A to Z stay as they are, so UTF-8 sequences survive and the result doesn't depend
// on the locale.
std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Compares whole components, so /shoot2/a.jpg is not beneath /shoot. Nothing is resolved here:
// both paths must already be canonical, or a ".." component could pass.
bool isBeneath(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty() && std::next(f) == folder.end()) {
            return true; // a trailing separator
        }
        if (p == path.end() || *p != *f) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string mediaToolPath(const std::filesystem::path& file) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(file, error);
    if (error) {
        absolute = std::filesystem::path("/") / file;
    }
    return absolute.string();
}

MediaInputKind mediaInputKindOf(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty()) {
        // Drops the dot; on an empty extension substr(1) would throw.
        extension = lowerAscii(extension.substr(1));
    }
    for (const auto image : imageExtensions) {
        if (extension == image) {
            return MediaInputKind::image;
        }
    }
    return MediaInputKind::container;
}

std::vector<std::string> localInputArguments(const std::filesystem::path& file) {
    std::vector<std::string> arguments{"-protocol_whitelist", "file", "-format_whitelist",
                                       std::string(mediaFormatWhitelist)};
    // Only the image reader knows this option: a container input would be refused with it.
    if (mediaInputKindOf(file) == MediaInputKind::image) {
        arguments.insert(arguments.end(), {"-pattern_type", "none"});
    }
    // ffmpeg applies options to the input that follows them, so -i and the path come last.
    arguments.insert(arguments.end(), {"-i", mediaToolPath(file)});
    return arguments;
}

bool isRegularFileWithoutBlocking(const std::filesystem::path& path) {
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    return fd && ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::filesystem::path> admitMediaInput(const std::filesystem::path& file,
                                                     const std::filesystem::path& scope) {
    struct stat info {};
    // lstat describes a link itself, which is what sends links to the scope check below.
    if (file.empty() || ::lstat(file.c_str(), &info) != 0) {
        return std::nullopt;
    }
    std::filesystem::path target = file;
    if (S_ISLNK(info.st_mode)) {
        std::error_code error;
        target = std::filesystem::canonical(file, error);
        if (error) {
            return std::nullopt;
        }
        // The scope is resolved too; a scope reached through a link could otherwise fail to match
        // the canonical target.
        const auto folder = std::filesystem::canonical(scope, error);
        if (error || !isBeneath(target, folder)) {
            return std::nullopt;
        }
    } else if (!S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    // Also turns away files that can't be opened for reading.
    if (!isRegularFileWithoutBlocking(target)) {
        return std::nullopt;
    }
    return target;
}

std::optional<std::filesystem::path> admitMediaInput(const std::filesystem::path& file) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(file, error);
    return error ? std::nullopt : admitMediaInput(file, absolute.parent_path());
}

} // namespace brimvale
