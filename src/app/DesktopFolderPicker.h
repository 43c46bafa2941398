#pragma once

#include "model/FolderPicker.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brimvale {

namespace platform {
class PortalFolderChooser;
}

// The folder chooser of the running application. Nothing of it runs a file-system call on the window's
// thread: where the chooser opens is looked up on a thread of its own; the desktop's chooser is asked
// for through the XDG portal, in the portal's process; where no portal answers, Qt's chooser runs in a
// child process of this program.
class DesktopFolderPicker final : public QObject, public FolderPicker {
    Q_OBJECT
public:
    struct Options {
        // The session bus at this address instead of the user's.
        std::optional<QString> busAddress;
        // The child that shows the chooser: this program with folderChooserFlag by default.
        std::filesystem::path chooserProgram = "/proc/self/exe";
        // Put before the request's arguments (folderChooserArguments).
        std::vector<std::string> chooserPrefix;
        // How long the chooser waits to learn where it opens; then it opens at the last candidate.
        std::chrono::milliseconds startLookLimit{500};
    };

    explicit DesktopFolderPicker(Options options);
    DesktopFolderPicker();
    // Closes an open chooser: the portal's request is closed, a child is ended and reaped.
    ~DesktopFolderPicker() override;

    void chooseFolder(const FolderPickerRequest& request, FolderChosen chosen) override;

    // A chooser is open (or about to open).
    bool isOpen() const { return static_cast<bool>(chosen_); }
    // The process id of the child showing the chooser; 0 when there is none.
    int chooserProcessId() const { return childPid_->load(); }

private:
    class ChooserChild;

    void openAt(std::uint64_t session, std::filesystem::path start);
    void openChild(std::filesystem::path start);
    void finish(std::uint64_t session, std::optional<std::filesystem::path> folder);
    void closeChooser();

    Options options_;
    FolderPickerRequest request_;
    FolderChosen chosen_;
    std::uint64_t session_ = 0;
    bool opened_ = false;
    // A lookup of where to open that is stuck on a drive: the next one does not wait for it.
    std::shared_ptr<std::atomic<bool>> lookupStuck_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> childPid_ = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<platform::PortalFolderChooser> portal_;
    std::unique_ptr<ChooserChild> child_;
};

} // namespace brimvale
