#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace brimvale {

// Where a folder chooser may open when the user has not chosen a folder for its role yet.
struct FolderChooserPlaces {
    // The first of these that exists; the user's media folders by default.
    std::vector<std::filesystem::path> mediaFolders;
    std::filesystem::path home;

    static FolderChooserPlaces ofUser();
};

// Where a chooser may open, most wanted first: the last folder chosen for the role, the media folders,
// home. Reads no drive.
std::vector<std::filesystem::path>
folderChooserStartCandidates(const std::optional<std::filesystem::path>& lastChosen,
                             const FolderChooserPlaces& places);

// The first candidate that is a folder, else the last (empty when there is none). Stats each candidate:
// never on the window's thread.
std::filesystem::path firstFolderOf(const std::vector<std::filesystem::path>& candidates);

// The last folder chosen for the role while it is still a folder; else the first media folder that
// exists; else home.
std::filesystem::path folderChooserStart(const std::optional<std::filesystem::path>& lastChosen,
                                         const FolderChooserPlaces& places);

} // namespace brimvale
