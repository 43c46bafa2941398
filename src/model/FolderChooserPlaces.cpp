/*
 * Builds the ordered list of folders a chooser may open in, and picks the first one that is a
 * folder. The two steps are separate because only the picking has to stay off the UI thread.
 */
#include "model/FolderChooserPlaces.h"

#include "model/MountedSourceMonitor.h"
#include "platform/PathChecks.h"
#include "platform/UiThread.h"

#include <algorithm>
#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace brimvale {

namespace {

std::filesystem::path userHome() {
    // HOME counts only when it is an absolute path; otherwise the password entry of the effective
    // user decides, and "/" is the last resort.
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

std::vector<std::filesystem::path>
folderChooserStartCandidates(const std::optional<std::filesystem::path>& lastChosen,
                             const FolderChooserPlaces& places) {
    std::vector<std::filesystem::path> candidates;
    if (lastChosen) {
        candidates.push_back(*lastChosen);
    }
    candidates.insert(candidates.end(), places.mediaFolders.begin(), places.mediaFolders.end());
    candidates.push_back(places.home);
    return candidates;
}

std::filesystem::path firstFolderOf(const std::vector<std::filesystem::path>& candidates) {
    platform::assertOffUiThread("firstFolderOf");
    if (candidates.empty()) {
        return {};
    }
    // The last candidate is left out of the search, so a miss returns the iterator to it, which is
    // valid to dereference. It is therefore returned without being checked.
    const auto found =
        std::find_if(candidates.begin(), candidates.end() - 1,
                     [](const std::filesystem::path& folder) { return platform::isFolder(folder); });
    return *found;
}

std::filesystem::path folderChooserStart(const std::optional<std::filesystem::path>& lastChosen,
                                         const FolderChooserPlaces& places) {
    return firstFolderOf(folderChooserStartCandidates(lastChosen, places));
}

} // namespace brimvale
