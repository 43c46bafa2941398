#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace brimvale {

// What a folder chooser shows: folders only, one selection.
struct FolderPickerRequest {
    std::string confirmCaption;
    std::string message;
    bool canCreateFolders = false;
    std::optional<std::filesystem::path> initialFolder;
};

// The seam through which the model asks the user for a folder. The desktop implementation shows a
// modal dialog; absent means the user cancelled.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    virtual std::optional<std::filesystem::path> chooseFolder(const FolderPickerRequest& request) = 0;
};

} // namespace brimvale
