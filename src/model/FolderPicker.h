#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brimvale {

// What a folder chooser shows: folders only, one selection.
struct FolderPickerRequest {
    std::string confirmCaption;
    std::string message;
    bool canCreateFolders = false;
    // Where the chooser opens: the first of these that is a folder, else the last. Looked at by the
    // chooser away from the window's thread, since any of them may be on a drive that hangs.
    std::vector<std::filesystem::path> startCandidates;
};

// The chosen folder; absent when the user cancelled.
using FolderChosen = std::function<void(std::optional<std::filesystem::path>)>;

// The seam through which the model asks the user for a folder. The chooser may stay open a long while
// and the window goes on meanwhile: the answer comes to `chosen` on the window's thread, once, unless the
// picker is destroyed first. Asking again while a chooser is open answers the open one as cancelled.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    virtual void chooseFolder(const FolderPickerRequest& request, FolderChosen chosen) = 0;
};

} // namespace brimvale
