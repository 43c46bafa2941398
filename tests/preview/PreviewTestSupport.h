#pragma once

#include "media/MediaTestSupport.h"
#include "preview/CameraCardPreviewStore.h"
#include "support/EventLoop.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace brimvale::test {

// The one-character ellipsis that ends the store's status lines.
inline constexpr const char* ellipsis = "\xE2\x80\xA6";

// The clips and photos of scripts/make-catalog-fixtures.sh.
inline const std::filesystem::path& catalogFixtures() {
    static TempDir folder;
    static const std::filesystem::path made = madeFixtures(folder, "make-catalog-fixtures.sh");
    return made;
}

inline std::filesystem::path catalogFixture(const char* name) {
    return catalogFixtures() / name;
}

// The installed ffmpeg and ffprobe only.
inline ToolLocator installedTools() {
    return ToolLocator(ToolSearchPaths{std::nullopt, {"/usr/bin"}, std::nullopt});
}

// Tools looked for in one folder only (a test's fakes, or nothing at all).
inline ToolLocator toolsIn(const std::filesystem::path& folder) {
    return ToolLocator(ToolSearchPaths{folder, {}, std::nullopt});
}

inline void copyInto(const std::filesystem::path& fixture, const std::filesystem::path& target) {
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(fixture, target, std::filesystem::copy_options::overwrite_existing);
}

inline void makeFifo(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    if (::mkfifo(path.c_str(), 0600) != 0) {
        throw std::runtime_error("mkfifo failed");
    }
}

// Names of the catalog's temporary pictures left in a folder.
inline std::vector<std::string> previewTemporaryNames(const std::filesystem::path& folder) {
    std::vector<std::string> names = directoryNames(folder);
    std::erase_if(names, [](const std::string& name) { return name.rfind("brimvale-preview-", 0) != 0; });
    return names;
}

inline std::vector<std::string> relativePaths(const std::vector<CameraCardClip>& clips) {
    std::vector<std::string> paths;
    for (const auto& clip : clips) {
        paths.push_back(clip.relativePath);
    }
    return paths;
}

inline bool loadEnds(const CameraCardPreviewStore& store,
                     std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return testsupport::processEventsUntil([&] { return !store.isLoading(); }, limit);
}

} // namespace brimvale::test
