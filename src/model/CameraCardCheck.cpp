/*
 * Looks for clips and sidecars that lack their counterpart in a Canon clip folder. The names in
 * the folder are grouped by their part before the last dot, ignoring ASCII case, and each group is
 * then judged by the set of extensions it holds. A failed listing becomes a warning of its own, so
 * it cannot pass for a card without problems.
 */
#include "model/CameraCardCheck.h"

#include "platform/DirectoryStream.h"
#include "platform/PathChecks.h"
#include "platform/PathText.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace brimvale {

namespace {

// Changes ASCII letters alone and leaves other bytes as they are, so UTF-8 names stay intact and
// the locale has no influence.
std::string upperCased(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// Non-hidden names directly inside `folder`; nullopt when the listing fails.
std::optional<std::vector<std::string>> listVisibleNames(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    // Once fdopendir succeeds the descriptor belongs to the stream. It must be closed by hand only
    // on the failure path below.
    platform::DirectoryStream directory(::fdopendir(fd));
    if (!directory) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (true) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end.
        // Clearing it first tells the two apart, so a partial listing is never returned as
        // complete.
        errno = 0;
        const dirent* entry = ::readdir(directory.get());
        if (entry == nullptr) {
            if (errno != 0) {
                return std::nullopt;
            }
            return names;
        }
        if (entry->d_name[0] == '.') {
            continue;
        }
        names.emplace_back(entry->d_name);
    }
}

} // namespace

std::vector<std::string> validateCameraCardStructure(const std::filesystem::path& source) {
    std::optional<std::filesystem::path> clipFolder;
    for (const char* candidate : {"CONTENTS/CLIPS001", "CONTENTS/CLIPS"}) {
        if (platform::isFolder(source / candidate)) {
            clipFolder = source / candidate;
            break;
        }
    }
    if (!clipFolder) {
        return {};
    }
    const auto names = listVisibleNames(*clipFolder);
    if (!names) {
        return {"Could not inspect Canon clip sidecars"};
    }

    // Sorted keys make the reported four the same on every run.
    std::map<std::string, std::set<std::string>> extensionsByBase;
    for (const auto& name : *names) {
        // "a001.mxf" and "A001.XML" both land under "A001" with the set {MXF, XML}, which gives no
        // warning. {MXF, THM} lacks its XML, and {THM} alone lacks its clip.
        const auto dot = name.rfind('.');
        const bool hasExtension = dot != std::string::npos && dot > 0;
        const std::string base = hasExtension ? name.substr(0, dot) : name;
        const std::string extension = hasExtension ? name.substr(dot + 1) : std::string();
        extensionsByBase[upperCased(base)].insert(upperCased(extension));
    }

    std::vector<std::string> warnings;
    for (const auto& [key, extensions] : extensionsByBase) {
        const bool hasClip = extensions.contains("MXF");
        if (hasClip && !extensions.contains("XML")) {
            warnings.push_back(displayedName(key) + ": missing XML sidecar");
        } else if (!hasClip &&
                   (extensions.contains("XML") || extensions.contains("THM") || extensions.contains("CPF"))) {
            warnings.push_back(displayedName(key) + ": sidecar exists without MXF");
        }
        if (warnings.size() >= cameraCardWarningLimit) {
            break;
        }
    }
    return warnings;
}

} // namespace brimvale
