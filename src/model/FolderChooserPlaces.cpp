#include "model/FolderChooserPlaces.h"

#include "model/MountedSourceMonitor.h"

#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace brimvale {

namespace {

bool isFolder(const std::filesystem::path& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

std::filesystem::path userHome() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
}

} // namespace

FolderChooserPlaces FolderChooserPlaces::ofUser() {
    return {userMediaFolders(), userHome()};
}

std::filesystem::path folderChooserStart(const std::optional<std::filesystem::path>& lastChosen,
                                         const FolderChooserPlaces& places) {
    if (lastChosen && isFolder(*lastChosen)) {
        return *lastChosen;
    }
    for (const auto& folder : places.mediaFolders) {
        if (isFolder(folder)) {
            return folder;
        }
    }
    return places.home;
}

} // namespace brimvale
