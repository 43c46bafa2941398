#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace brimvale {

// What the model asks of the desktop: opening a file with its default application and showing items in
// the file manager. Called on the main thread.
class DesktopActions {
public:
    virtual ~DesktopActions() = default;

    // False when no application could open the file.
    virtual bool openFile(const std::filesystem::path& file) = 0;
    // Selects the items in the file manager, in this order; `failed` runs later, on the main thread,
    // when nothing could show them.
    virtual void revealItems(const std::vector<std::filesystem::path>& items,
                             std::function<void()> failed) = 0;

protected:
    DesktopActions() = default;
    DesktopActions(const DesktopActions&) = default;
    DesktopActions& operator=(const DesktopActions&) = default;
};

} // namespace brimvale
