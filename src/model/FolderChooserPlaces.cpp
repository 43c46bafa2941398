#include "model/FolderChooserPlaces.h"

#include "model/MountedSourceMonitor.h"
#include "platform/PathChecks.h"

#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace brimvale {

namespace {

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
    if (lastChosen && platform::isFolder(*lastChosen)) {
        return *lastChosen;
    }
    for (const auto& folder : places.mediaFolders) {
        if (platform::isFolder(folder)) {
            return folder;
        }
    }
    return places.home;
}

} // namespace brimvale
