/*
 * Finds the ffmpeg and ffprobe programs by testing candidate paths in a fixed order of preference.
 * ToolSearchPaths::standard collects the places once, from the running program's location and the
 * environment, and a ToolLocator keeps them. Each lookup then builds its candidate list and takes
 * the first executable file, so a tool installed later is found without a new locator, whereas a
 * changed PATH is not noticed.
 */
#include "media/ToolLocator.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace brimvale {

namespace {

std::optional<std::filesystem::path> firstExecutable(const std::vector<std::filesystem::path>& candidates) {
    for (const auto& candidate : candidates) {
        if (ToolLocator::isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Relative entries would make the tool depend on the working directory, so only absolute ones count.
std::vector<std::filesystem::path> absoluteSearchPathEntries(const std::optional<std::string>& searchPath) {
    std::vector<std::filesystem::path> entries;
    if (!searchPath) {
        return entries;
    }
    std::string_view rest = *searchPath;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        // Without a colon the count is npos, which takes the whole remainder.
        // "/usr/bin::bin:/opt/x" yields "/usr/bin" and "/opt/x".
        const std::string_view piece = rest.substr(0, colon);
        if (!piece.empty() && piece.front() == '/') {
            entries.emplace_back(std::string(piece));
        }
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    return entries;
}

} // namespace

// The link names the running program's own file, so a program in /opt/app/bin leads to
// /opt/app/share/brimvale/bin. The ".." is resolved as text only; the folder need not exist.
std::optional<std::filesystem::path> applicationToolDirectory() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty()) {
        return std::nullopt;
    }
    return (executable.parent_path() / ".." / "share" / "brimvale" / "bin").lexically_normal();
}

ToolSearchPaths ToolSearchPaths::standard(ToolLookup lookup) {
    ToolSearchPaths paths;
    paths.lookup = lookup;
    paths.resourceDirectory = applicationToolDirectory();
    // Copied, because a later change of the environment may invalidate the pointer from getenv.
    if (const char* value = std::getenv("PATH")) {
        paths.searchPath = std::string(value);
    }
    return paths;
}

ToolLocator::ToolLocator() : paths_(ToolSearchPaths::standard()) {}

ToolLocator::ToolLocator(ToolSearchPaths paths) : paths_(std::move(paths)) {}

// stat follows symbolic links, so a link to a program counts. The regular-file test is needed
// because folders carry execute permission too, and AT_EACCESS asks for the effective user, the
// one that would run the tool.
bool ToolLocator::isExecutableFile(const std::filesystem::path& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

// The order of the candidates is the order of preference: the application's folder, the system
// folders, then the search path if allowed. `toolName` must be a bare name, since an absolute path
// would replace the folder it is joined to.
std::optional<std::filesystem::path> ToolLocator::locate(std::string_view toolName) const {
    std::vector<std::filesystem::path> candidates;
    if (paths_.resourceDirectory) {
        candidates.push_back(*paths_.resourceDirectory / toolName);
    }
    for (const auto& directory : paths_.systemDirectories) {
        candidates.push_back(directory / toolName);
    }
    if (paths_.lookup == ToolLookup::searchPathToo) {
        for (const auto& directory : absoluteSearchPathEntries(paths_.searchPath)) {
            candidates.push_back(directory / toolName);
        }
    }
    return firstExecutable(candidates);
}

std::optional<std::filesystem::path> ToolLocator::ffmpegPath() const {
    return locate("ffmpeg");
}

std::optional<std::filesystem::path> ToolLocator::ffprobePath() const {
    std::vector<std::filesystem::path> candidates;
    if (paths_.lookup == ToolLookup::fixedPlacesOnly) {
        // With fixed places only, the application's ffprobe is considered only if an executable
        // ffmpeg lies beside it.
        if (paths_.resourceDirectory && isExecutableFile(*paths_.resourceDirectory / "ffmpeg")) {
            candidates.push_back(*paths_.resourceDirectory / "ffprobe");
        }
    } else {
        if (paths_.resourceDirectory) {
            candidates.push_back(*paths_.resourceDirectory / "ffprobe");
        }
        // An ffmpeg found anywhere, the search path included, leads to the ffprobe installed beside it.
        if (const auto ffmpeg = ffmpegPath()) {
            // An ffmpeg at /opt/ff/bin/ffmpeg adds /opt/ff/bin/ffprobe. The search path is not
            // scanned for ffprobe itself.
            candidates.push_back(ffmpeg->parent_path() / "ffprobe");
        }
    }
    // The last resort under both lookup rules, also when the ffmpeg found has no ffprobe next to
    // it.
    for (const auto& directory : paths_.systemDirectories) {
        candidates.push_back(directory / "ffprobe");
    }
    return firstExecutable(candidates);
}

} // namespace brimvale
