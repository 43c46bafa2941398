#pragma once

#include "platform/MountTable.h"

#include <cstddef>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale {

// Entries looked at in each known media folder, and in the walk of the whole source.
inline constexpr std::size_t knownFolderEntryLimit = 6000;
inline constexpr std::size_t wholeSourceEntryLimit = 20000;

// The folders cameras and recorders keep their media in, below the source, in the order they are walked.
const std::vector<std::string_view>& knownMediaFolders();

// The label of a path by the first of the catalog's marker rules that it meets (letter case ignored).
std::string cameraLabelForPath(std::string_view path);

// The label of a source folder from its path below its volume's mount point (the volume's own name
// first): the folders a volume is mounted in, which hold the user's name, say nothing about the camera.
std::string detectCameraLabel(const std::filesystem::path& source,
                              const std::vector<platform::MountEntry>& mounts);

struct MediaDiscovery {
    std::string cameraLabel;
    // Sorted as a file manager sorts names; each file once.
    std::vector<std::filesystem::path> files;
};

// The source's label and its media files: regular files (or links to regular files beneath the source)
// whose extension is a catalog media extension, found in the known folders and, when they hold none or
// the source is generic, in the whole source. Hidden items are skipped and no folder link is entered.
MediaDiscovery discoverMediaFiles(const std::filesystem::path& source,
                                  const std::vector<platform::MountEntry>& mounts, std::stop_token stop = {});

} // namespace brimvale
