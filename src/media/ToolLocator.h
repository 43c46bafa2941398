#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale {

// Where a caller's tools may come from besides the application's own folder and the fixed system folders.
enum class ToolLookup {
    // The report: ffmpeg through the search path too, and the ffprobe beside any ffmpeg found.
    searchPathToo,
    // The media preview: never the search path, and the application's own ffprobe only when its own
    // ffmpeg lies beside it.
    fixedPlacesOnly,
};

// Where external tools are looked for, in order: the application's own tool folder, the fixed system
// folders, then the absolute entries of the search path.
struct ToolSearchPaths {
    std::optional<std::filesystem::path> resourceDirectory;
    std::vector<std::filesystem::path> systemDirectories{"/usr/local/bin", "/usr/bin"};
    // The PATH value; absent when the variable is not set.
    std::optional<std::string> searchPath;
    ToolLookup lookup = ToolLookup::searchPathToo;

    // The running executable's "../share/brimvale/bin", the fixed folders and the process's PATH.
    static ToolSearchPaths standard(ToolLookup lookup = ToolLookup::searchPathToo);
};

// The folder beside the running executable where a bundled ffmpeg/ffprobe may lie, or nothing when the
// executable's location cannot be read.
std::optional<std::filesystem::path> applicationToolDirectory();

// Finds ffmpeg and ffprobe. Holds only its search configuration: every call checks the file system again,
// so one locator may serve any thread.
class ToolLocator final {
public:
    ToolLocator();
    explicit ToolLocator(ToolSearchPaths paths);

    // The first executable "ffmpeg" of: resource folder, system folders, absolute PATH entries (not with
    // ToolLookup::fixedPlacesOnly).
    std::optional<std::filesystem::path> ffmpegPath() const;
    // The first executable "ffprobe" of: resource folder, the folder of ffmpegPath(), system folders; with
    // ToolLookup::fixedPlacesOnly, the resource folder's only when its ffmpeg is executable, then the
    // system folders.
    std::optional<std::filesystem::path> ffprobePath() const;
    // The first executable file of that name in the resource folder, system folders and absolute PATH
    // entries (not with ToolLookup::fixedPlacesOnly).
    std::optional<std::filesystem::path> locate(std::string_view toolName) const;

    const ToolSearchPaths& searchPaths() const { return paths_; }

    // A regular file (after following links) that the effective user may execute.
    static bool isExecutableFile(const std::filesystem::path& path);

private:
    ToolSearchPaths paths_;
};

} // namespace brimvale
