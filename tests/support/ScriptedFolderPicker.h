#pragma once

#include "model/FolderPicker.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace brimvale::testsupport {

// A folder chooser that answers at once with the folder set for its role (the chooser's confirm
// caption), as a user picking that folder would; a role with no folder is a cancelled chooser.
class ScriptedFolderPicker final : public FolderPicker {
public:
    static constexpr const char* sourceRole = "Select Source";
    static constexpr const char* primaryRole = "Set Destination";
    static constexpr const char* backupRole = "Set Backup Destination";

    void answer(const std::string& role, std::optional<std::filesystem::path> folder) {
        answers_[role] = std::move(folder);
    }
    int asked() const { return asked_; }

    void chooseFolder(const FolderPickerRequest& request, FolderChosen chosen) override {
        ++asked_;
        const auto found = answers_.find(request.confirmCaption);
        chosen(found == answers_.end() ? std::nullopt : found->second);
    }

private:
    std::map<std::string, std::optional<std::filesystem::path>> answers_;
    int asked_ = 0;
};

} // namespace brimvale::testsupport
