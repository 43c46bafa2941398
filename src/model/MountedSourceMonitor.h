#pragma once

#include "platform/MountTable.h"
#include "platform/UniqueFd.h"

#include <QObject>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace brimvale {

// Where the desktop mounts the user's media: /media/$USER, /run/media/$USER.
std::vector<std::filesystem::path> userMediaFolders();

// The user's media folders, then /media, /mnt.
std::vector<std::filesystem::path> defaultMountRoots();

// Where the monitor looks.
struct MountedSourceOptions {
    std::filesystem::path mountInfoFile = "/proc/self/mountinfo";
    // Volumes are the mount points directly inside one of these folders.
    std::vector<std::filesystem::path> mountRoots = defaultMountRoots();
    // Mounting one card changes the table several times in a row; one refresh follows them.
    std::chrono::milliseconds debounce{150};
};

// Lists the volumes mounted where the desktop mounts media, and says when the mount table changes.
class MountedSourceMonitor final : public QObject {
    Q_OBJECT
public:
    using Options = MountedSourceOptions;

    // The mount points directly inside a mount root, without hidden names, each once, in table order.
    // A local mount point that is not a folder is left out; a network mount is never examined, since a
    // lost server would block the caller.
    static std::vector<std::filesystem::path>
    mountedSources(const std::vector<platform::MountEntry>& mounts,
                   const std::vector<std::filesystem::path>& mountRoots);

    explicit MountedSourceMonitor(Options options = {}, QObject* parent = nullptr);
    ~MountedSourceMonitor() override;

    // Reads the mount table now. Looks at local mount points: not for the window's thread.
    std::vector<std::filesystem::path> mountedSources() const;
    // The same reading as a task that may run on any thread, also after this is gone.
    std::function<std::vector<std::filesystem::path>()> sourceReader() const;

signals:
    // The mount table changed (a mount, an unmount or a rename).
    void mountsChanged();

private:
    void drainTable();

    Options options_;
    platform::UniqueFd fd_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* debounce_ = nullptr;
};

} // namespace brimvale
