/*
 * Finds the files that accompany a media file by comparing names. Both lookups first probe the
 * likely spellings directly and list the folder only when that fails; clipXmlSidecarPath then
 * falls back to looser matches in the same listing. The result is a path that was present when
 * looked up, not proof of a readable regular file, so a caller has to check it before opening.
 */
#include "media/SidecarLookup.h"

#include "media/MediaText.h"
#include "platform/DirectoryStream.h"

#include <cerrno>
#include <dirent.h>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

namespace brimvale {

namespace {

// The name without its last extension, and that extension without the dot ("" when there is none).
std::pair<std::string, std::string> splitName(const std::filesystem::path& name) {
    const std::string text = name.string();
    const auto dot = text.rfind('.');
    // A leading dot alone does not start an extension: ".hidden" stays whole, while "clip.tar.gz"
    // splits into "clip.tar" and "gz".
    if (dot == std::string::npos || dot == 0) {
        return {text, ""};
    }
    return {text.substr(0, dot), text.substr(dot + 1)};
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    // The length test comes first because a shorter text cannot hold the prefix.
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// `base` with one of `extensions`, spelled as given or in lower case.
std::optional<std::filesystem::path> spelledSidecar(const std::filesystem::path& folder,
                                                    const std::string& base,
                                                    const std::vector<std::string_view>& extensions) {
    for (const auto extension : extensions) {
        for (const auto& spelling : {std::string(extension), lowerAscii(extension)}) {
            auto candidate = folder / (base + "." + spelling);
            std::error_code error;
            // Looks at the entry itself without following a link, so a dangling link is found too.
            // A failed query counts as not existing, and the next spelling is tried.
            if (std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) {
                return candidate;
            }
        }
    }
    return std::nullopt;
}

// The first of `names` that is `base` with one of `extensions`, in any case.
std::optional<std::filesystem::path> listedSidecar(const std::filesystem::path& folder,
                                                   const std::vector<std::filesystem::path>& names,
                                                   const std::string& base,
                                                   const std::vector<std::string_view>& extensions) {
    // Listing order decides here, not extension order: with several matches, the entry the file
    // system gives first wins.
    for (const auto& name : names) {
        const auto [entryBase, entryExtension] = splitName(name);
        if (!equalsIgnoringCase(entryBase, base)) {
            continue;
        }
        for (const auto extension : extensions) {
            if (equalsIgnoringCase(entryExtension, extension)) {
                return folder / name;
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::vector<std::filesystem::path>> listFolderNames(const std::filesystem::path& folder) {
    // A bare file name has an empty parent path, which stands for the current folder.
    platform::DirectoryStream directory(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!directory) {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> names;
    while (true) {
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // is cleared before each call. After a failure the names gathered so far are discarded,
        // since a partial list could hide a better match.
        errno = 0;
        const dirent* item = ::readdir(directory.get());
        if (item == nullptr) {
            if (errno != 0) {
                return std::nullopt;
            }
            return names;
        }
        const std::string_view name = item->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
}

std::optional<std::filesystem::path> sidecarPath(const std::filesystem::path& mediaFile,
                                                 const std::vector<std::string_view>& extensions) {
    const auto folder = mediaFile.parent_path();
    const std::string base = splitName(mediaFile.filename()).first;
    if (auto spelled = spelledSidecar(folder, base, extensions)) {
        return spelled;
    }
    const auto names = listFolderNames(folder);
    return names ? listedSidecar(folder, *names, base, extensions) : std::nullopt;
}

std::optional<std::filesystem::path> clipXmlSidecarPath(const std::filesystem::path& clip) {
    const auto folder = clip.parent_path();
    const std::string base = splitName(clip.filename()).first;
    if (auto spelled = spelledSidecar(folder, base, {"XML"})) {
        return spelled;
    }
    // One listing for both the name in another case and the names below.
    const auto names = listFolderNames(folder);
    if (!names) {
        return std::nullopt;
    }
    if (auto named = listedSidecar(folder, *names, base, {"XML"})) {
        return named;
    }
    std::optional<std::filesystem::path> firstXml;
    for (const auto& name : *names) {
        // A prefix match returns at once, even when another XML file came earlier. For the base
        // "A001C001", a listing of "INDEX.XML" then "A001C001_META.XML" gives the second; firstXml
        // is used only when the loop ends without a prefix match.
        const auto [entryBase, entryExtension] = splitName(name);
        if (!equalsIgnoringCase(entryExtension, "xml")) {
            continue;
        }
        if (startsWithIgnoringCase(entryBase, base)) {
            return folder / name;
        }
        if (!firstXml) {
            firstXml = folder / name;
        }
    }
    // A card's index file, or the XML of a spanned clip's first part, describes the clips beside it.
    return firstXml;
}

} // namespace brimvale
