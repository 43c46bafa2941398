#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace brimvale::platform {

// Opening files and showing items in the file manager. Main thread only.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    // Opens a local file with its default application. False when the desktop could not open it
    // (no default application, no desktop at all, a path that is not absolute).
    virtual bool openFile(const std::filesystem::path& file) = 0;
    // Selects the items in the file manager, in one window where the file manager can; otherwise
    // opens the folders that hold them. Returns at once; `failed`, when given, runs later on the main
    // thread if neither could be done.
    virtual void revealItems(const std::vector<std::filesystem::path>& items,
                             std::function<void()> failed) = 0;
};

} // namespace brimvale::platform
