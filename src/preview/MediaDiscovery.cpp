/*
 * Finds a source's media files and guesses a camera label from its path. The known folders are
 * walked first, each under its own entry limit, and the whole source only if they gave nothing or
 * the label is generic. Both walks append to one list, which is then freed of duplicates and
 * sorted. The stop token goes to the walks alone; the code after them sorts and returns what was
 * found by then.
 */
#include "preview/MediaDiscovery.h"

#include "media/MediaExtensions.h"
#include "media/MediaText.h"
#include "media/MediaToolInput.h"
#include "media/NaturalSort.h"
#include "media/SidecarLookup.h"
#include "model/SourcePreview.h"
#include "model/TreeWalk.h"

#include <QString>
#include <algorithm>
#include <set>
#include <sys/stat.h>
#include <unordered_set>

namespace brimvale {

namespace {

constexpr std::string_view genericLabel = "Generic source";

struct LabelRule {
    // One of these must occur in the path; they are in capitals because the path is upper-cased
    // before the search.
    std::vector<const char*> markers;
    // Markers of which one must also occur; empty when the rule has none.
    std::vector<const char*> alsoOneOf;
    const char* label;
};

const std::vector<LabelRule>& labelRules() {
    // The first matching rule wins, so order matters: a path with "/DCIM/" and "SONY" gets the
    // photo card label only because that rule stands before the general Sony one.
    static const std::vector<LabelRule> rules{
        {{"/CONTENTS/CLIPS", "/XFVC/", "/CRM/", "XF-AVC", "XF-HEVC", "CANON"}, {}, "Canon (detected)"},
        {{"/DCIM/"}, {"100MSDCF", "SONY"}, "Sony photo card (detected)"},
        {{"/DCIM/"}, {"FUJI"}, "Fujifilm photo card (detected)"},
        {{"/DCIM/"}, {"NIKON", "NCDT"}, "Nikon photo card (detected)"},
        {{"/M4ROOT/", "/XDROOT/", "/BPAV/", "SONY"}, {}, "Sony (detected)"},
        {{"/SOUND", "TASCAM", "PORTACAPTURE"}, {}, "Tascam audio recorder (detected)"},
        {{"MIXPRE", "SOUNDDEVICES", "SOUND_DEVICES"}, {}, "Sound Devices audio recorder (detected)"},
        {{"ZOOM", "/F8", "/F6"}, {}, "Zoom audio recorder (detected)"},
    };
    return rules;
}

bool containsAny(const QString& text, const std::vector<const char*>& markers) {
    return std::any_of(markers.begin(), markers.end(),
                       [&](const char* marker) { return text.contains(QLatin1String(marker)); });
}

bool isMediaName(std::string_view name) {
    const auto dot = name.rfind('.');
    // A name with no dot, or with its only dot in front, has no extension here: ".mov" is refused
    // while "A.mov" gives "mov".
    if (dot == std::string_view::npos || dot == 0) {
        return false;
    }
    const std::string_view extension = name.substr(dot + 1);
    return catalogVideoExtensions().contains(extension) || catalogAudioExtensions().contains(extension) ||
           catalogPhotoExtensions().contains(extension);
}

// A known folder below the source, reached through folders only (never a link), each component spelt as
// its parent lists it. On a card whose names ignore letter case XDROOT/Clip and XDROOT/CLIP then resolve
// to one folder, walked once, and files are listed under their real names.
std::optional<std::filesystem::path> resolvedFolderBelow(const std::filesystem::path& source,
                                                         std::string_view relative) {
    std::filesystem::path current = source;
    for (const auto& component : std::filesystem::path(relative)) {
        struct stat info {};
        // lstat() does not follow links, so a linked folder fails the directory test and the whole
        // relative path is dropped.
        if (::lstat((current / component).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            return std::nullopt;
        }
        std::filesystem::path spelt = component;
        // The listing is searched without regard to case only if the exact spelling is not in it,
        // so where "Clip" and "CLIP" both exist each keeps its own folder. If the listing fails,
        // the component stays as given.
        if (const auto names = listFolderNames(current);
            names && std::find(names->begin(), names->end(), component) == names->end()) {
            const auto listed =
                std::find_if(names->begin(), names->end(), [&](const std::filesystem::path& name) {
                    return equalsIgnoringCase(name.native(), component.native());
                });
            if (listed != names->end()) {
                spelt = *listed;
            }
        }
        // The next component is looked up below the real spelling, so the result is built from
        // listed names throughout.
        current /= spelt;
    }
    return current;
}

// Appends the media files among the first `limit` entries of the folder.
void collectMedia(const std::filesystem::path& folder, const std::filesystem::path& source, std::size_t limit,
                  std::vector<std::filesystem::path>& found, std::stop_token stop) {
    std::size_t examined = 0;
    TreeWalkVisitor visitor;
    visitor.includeHidden = false;
    visitor.visit = [&](const TreeWalkEntry& entry) {
        // The limit counts the entries seen, media or not, which bounds the work on a folder full
        // of other files. With a limit of 6000 the 6001st entry ends the walk.
        if (examined >= limit) {
            return TreeWalkStep::stop;
        }
        ++examined;
        if (!isMediaName(entry.name)) {
            return TreeWalkStep::proceed;
        }
        // A link is listed only if admitMediaInput() accepts it for the source, not merely for the
        // folder being walked. A folder named like a clip is not listed, but the walk goes on.
        const auto file = folder / entry.relativePath;
        // A FIFO or device named like a clip would hold every probe that opens it.
        const bool listed =
            entry.kind == TreeWalkEntry::Kind::regularFile ||
            (entry.kind == TreeWalkEntry::Kind::symbolicLink && admitMediaInput(file, source));
        if (listed) {
            found.push_back(file);
        }
        return TreeWalkStep::proceed;
    };
    walkTree(folder, visitor, stop);
}

} // namespace

const std::vector<std::string_view>& knownMediaFolders() {
    static const std::vector<std::string_view> folders{
        "DCIM",
        "MISC",
        "CONTENTS/CLIPS001",
        "CONTENTS/CLIPS",
        "CLIPS001",
        "XFVC",
        "CRM",
        "PRIVATE/M4ROOT/CLIP",
        "M4ROOT/CLIP",
        "XDROOT/Clip",
        "XDROOT/CLIP",
        "BPAV/CLPR",
        "SOUND",
        "MUSIC",
        "RECORDER",
        "RECORD",
        "AUDIO",
    };
    return folders;
}

std::string cameraLabelForPath(std::string_view path) {
    // Upper-casing the path lets "/dcim/100msdcf" meet the markers "/DCIM/" and "100MSDCF".
    const QString upper = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())).toUpper();
    for (const LabelRule& rule : labelRules()) {
        if (containsAny(upper, rule.markers) &&
            (rule.alsoOneOf.empty() || containsAny(upper, rule.alsoOneOf))) {
            return rule.label;
        }
    }
    return std::string(genericLabel);
}

std::string detectCameraLabel(const std::filesystem::path& source,
                              const std::vector<platform::MountEntry>& mounts) {
    return cameraLabelForPath(pathFromVolumeRoot(source, mounts));
}

MediaDiscovery discoverMediaFiles(const std::filesystem::path& givenSource,
                                  const std::vector<platform::MountEntry>& mounts, std::stop_token stop) {
    std::string sourceText = givenSource.native();
    // "/media/card//" becomes "/media/card", while the root "/" keeps its only slash.
    while (sourceText.size() > 1 && sourceText.back() == '/') {
        sourceText.pop_back();
    }
    const std::filesystem::path source(sourceText);
    MediaDiscovery result;
    result.cameraLabel = detectCameraLabel(source, mounts);

    std::vector<std::filesystem::path> found;
    std::set<std::filesystem::path> walked;
    for (const std::string_view folder : knownMediaFolders()) {
        const auto resolved = resolvedFolderBelow(source, folder);
        // insert() reports false for a folder already walked, which happens when two known names
        // resolve to the same spelling.
        if (resolved && walked.insert(*resolved).second) {
            collectMedia(*resolved, source, knownFolderEntryLimit, found, stop);
        }
    }
    // A generic label means that no rule knew the path, so files in a known folder may not be all
    // there is. This walk can meet the same files again.
    if (found.empty() || result.cameraLabel == genericLabel) {
        collectMedia(source, source, wholeSourceEntryLimit, found, stop);
    }

    std::unordered_set<std::string> seen;
    for (auto& file : found) {
        // Keeps the first of equal paths. The set holds its own copy of the text, so the path can
        // be moved out afterwards.
        if (seen.insert(file.native()).second) {
            result.files.push_back(std::move(file));
        }
    }
    const NaturalOrder order;
    // Being stable, the sort leaves names that the order ranks as equal in the order they were
    // found.
    std::stable_sort(result.files.begin(), result.files.end(),
                     [&](const std::filesystem::path& a, const std::filesystem::path& b) {
                         return order(a.native(), b.native());
                     });
    return result;
}

} // namespace brimvale
