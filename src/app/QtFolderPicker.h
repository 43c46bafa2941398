#pragma once

#include "model/FolderPicker.h"

namespace brimvale {

// The desktop's modal folder chooser.
class QtFolderPicker final : public FolderPicker {
public:
    std::optional<std::filesystem::path> chooseFolder(const FolderPickerRequest& request) override;
};

} // namespace brimvale
