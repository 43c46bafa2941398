/*
 * Works out what the preview of a source shows: a label for the device, the first media file and a
 * PNG thumbnail. computeSourcePreview runs the search first, because the label falls back on the
 * kind of file found and the thumbnail is made from that file. The search tries a fixed list of
 * folders and then a bounded walk of the whole tree. A folder that cannot be read counts as one
 * without media, so the search moves on instead of failing.
 */
#include "model/SourcePreview.h"

#include "media/MediaExtensions.h"
#include "media/SidecarLookup.h"
#include "model/AppModel.h"
#include "model/TreeWalk.h"
#include "platform/PathText.h"

#include <QBuffer>
#include <QString>
#include <array>
#include <memory>
#include <sys/stat.h>
#include <system_error>

namespace brimvale {

namespace {

// Markers are looked for in an upper-cased path, so they must be written in upper case: one with a
// small letter would never match.
struct MarkerRow {
    std::vector<const char*> markers;
    const char* label;
};

// Row order settles paths that fit several rows: "/SONY_A7/SOUND" holds both "SONY" and "/SOUND",
// and the Sony row wins because it stands first.
const std::vector<MarkerRow>& markerRows() {
    static const std::vector<MarkerRow> rows{
        {{"/CONTENTS/CLIPS", "XF-AVC", "CANON"}, "Canon (detected)"},
        {{"/M4ROOT/", "/XDROOT/", "/BPAV/", "SONY"}, "Sony (detected)"},
        {{"/SOUND", "TASCAM", "PORTACAPTURE"}, "Tascam audio recorder (detected)"},
        {{"MIXPRE", "SOUNDDEVICES", "SOUND_DEVICES"}, "Sound Devices audio recorder (detected)"},
        {{"ZOOM", "/F8", "/H6"}, "Zoom audio recorder (detected)"},
    };
    return rows;
}

// lstat reports a link itself, not its target, so a link to a folder gives false here, as does a
// path that is missing or cannot be examined.
bool isRealFolder(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Every component below the source a folder, not a link to one.
bool isPreferredFolder(const std::filesystem::path& source, std::string_view relative) {
    std::filesystem::path current = source;
    // For "M4ROOT/CLIP" this tests M4ROOT and then M4ROOT/CLIP. Testing the full path alone would
    // miss a link in the middle, since lstat declines to follow the last component only. The
    // source itself is not tested and may be a link.
    for (const auto& component : std::filesystem::path(relative)) {
        current /= component;
        if (!isRealFolder(current)) {
            return false;
        }
    }
    return true;
}

// Sorted by name as the model sorts names; nullopt when the folder cannot be listed.
std::optional<std::vector<std::filesystem::path>> listVisibleSorted(const std::filesystem::path& folder) {
    const auto names = listFolderNames(folder);
    if (!names) {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> entries;
    for (const auto& name : *names) {
        if (name.native().front() != '.') {
            entries.push_back(folder / name);
        }
    }
    AppModel::sortInNameOrder(entries);
    return entries;
}

// Depth first: a folder is searched to its bottom when its turn in the name order comes, before
// the next entry is looked at. A subfolder that cannot be listed gives nullopt, just like one
// without media, and its siblings are still searched.
std::optional<SourceMediaCandidate> firstMediaInDirectory(const std::filesystem::path& folder) {
    const auto entries = listVisibleSorted(folder);
    if (!entries) {
        return std::nullopt;
    }
    for (const auto& entry : *entries) {
        // Links to folders are not entered: one pointing at its own parent would never end.
        if (isRealFolder(entry)) {
            if (auto found = firstMediaInDirectory(entry)) {
                return found;
            }
        }
        if (const auto kind = mediaKindOfName(entry.filename().native())) {
            return SourceMediaCandidate{entry, *kind};
        }
    }
    return std::nullopt;
}

} // namespace

// The last dot counts, so "A.B.MP4" is judged by "MP4", while ".MP4" is a hidden name without an
// extension. The extension is passed on in the letter case it has, which leaves ignoring case to
// the sets. One found in several sets would be video before audio before photo.
std::optional<SourcePreviewMediaKind> mediaKindOfName(std::string_view fileName) {
    const auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    const std::string_view extension = fileName.substr(dot + 1);
    if (sourcePreviewVideoExtensions().contains(extension)) {
        return SourcePreviewMediaKind::video;
    }
    if (sourcePreviewAudioExtensions().contains(extension)) {
        return SourcePreviewMediaKind::audio;
    }
    if (sourcePreviewPhotoExtensions().contains(extension)) {
        return SourcePreviewMediaKind::photo;
    }
    return std::nullopt;
}

// The first folder that yields media ends the search, so moving an entry can change which clip is
// previewed. "XDROOT/Clip" and "XDROOT/CLIP" are both listed because names may be case-sensitive
// on the mounted file system.
const std::vector<std::string_view>& preferredMediaFolders() {
    static const std::vector<std::string_view> folders{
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
        "DCIM",
        "MISC",
        "PRIVATE/SONY",
        "PRIVATE/AVCHD/BDMV/STREAM",
        "SOUND",
        "MUSIC",
        "RECORDER",
        "RECORD",
        "AUDIO",
    };
    return folders;
}

std::optional<SourceMediaCandidate> findFirstMediaClip(const std::filesystem::path& source,
                                                       std::size_t entryLimit) {
    // Entries looked at in this stage do not count towards entryLimit, which bounds only the walk
    // below.
    for (const std::string_view folder : preferredMediaFolders()) {
        if (isPreferredFolder(source, folder)) {
            if (auto found = firstMediaInDirectory(source / folder)) {
                return found;
            }
        }
    }
    std::optional<SourceMediaCandidate> found;
    std::size_t looked = 0;
    TreeWalkVisitor visitor;
    visitor.includeHidden = false;
    visitor.visit = [&](const TreeWalkEntry& entry) {
        // Tested before counting: a limit of 2 examines two entries and stops at the third, and a
        // limit of 0 examines none. Hidden items never reach the visitor, so they use up nothing.
        if (looked >= entryLimit) {
            return TreeWalkStep::stop;
        }
        ++looked;
        if (const auto kind = mediaKindOfName(entry.name)) {
            found = SourceMediaCandidate{source / entry.relativePath, *kind};
            return TreeWalkStep::stop;
        }
        return TreeWalkStep::proceed;
    };
    // The result can be ignored: when the source cannot be opened, the visitor never runs and
    // found stays empty.
    walkTree(source, visitor);
    return found;
}

std::string pathFromVolumeRoot(const std::filesystem::path& source,
                               const std::vector<platform::MountEntry>& mounts) {
    std::error_code error;
    // Links are resolved first so that the mount is looked up for the place where the folder
    // really lies.
    std::filesystem::path resolved =
        std::filesystem::weakly_canonical(std::filesystem::absolute(source, error), error);
    // The fallback only tidies the text: links stay unresolved and a relative source stays
    // relative.
    if (error) {
        resolved = source.lexically_normal();
    }
    const auto mount = platform::findMountFor(mounts, resolved);
    if (!mount || mount->mountPoint == "/") {
        return resolved.native();
    }
    const std::filesystem::path below = resolved.lexically_relative(mount->mountPoint);
    std::string text = "/" + lastPathComponent(mount->mountPoint);
    // When the source is the mount point itself, the relative path is "." and the volume name
    // stands alone; without this test the text would end in "/.".
    if (!below.empty() && below != ".") {
        text += "/" + below.native();
    }
    return text;
}

std::optional<std::string> cameraLabelFromMarkers(std::string_view path) {
    const QString upper = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())).toUpper();
    for (const MarkerRow& row : markerRows()) {
        for (const char* marker : row.markers) {
            // A marker with a leading slash matches only where a path component begins: "/F8" is
            // found in "/F8_CARD" but not in "/CLIPF8".
            if (upper.contains(QLatin1String(marker))) {
                return row.label;
            }
        }
    }
    return std::nullopt;
}

std::string detectCameraLabel(const std::filesystem::path& source,
                              const std::optional<SourceMediaCandidate>& firstMedia,
                              const std::vector<platform::MountEntry>& mounts) {
    // A marker in the path outranks the media found. Without one, a video and no media at all both
    // end in the generic label.
    if (auto label = cameraLabelFromMarkers(pathFromVolumeRoot(source, mounts))) {
        return *label;
    }
    if (firstMedia && firstMedia->kind == SourcePreviewMediaKind::audio) {
        return "Audio recorder source";
    }
    if (firstMedia && firstMedia->kind == SourcePreviewMediaKind::photo) {
        return "Photo camera source";
    }
    return "Generic source";
}

std::optional<Thumbnail> encodeThumbnail(const QImage& image) {
    if (image.isNull()) {
        return std::nullopt;
    }
    // The buffer writes into bytes through a pointer, so bytes is declared first and outlives it.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        return std::nullopt;
    }
    return bytes;
}

SourcePreviewValues computeSourcePreview(const std::filesystem::path& source,
                                         const SourceThumbnailOptions& thumbnailOptions) {
    SourcePreviewValues values;
    // One search serves both the label and the thumbnail: both would see the same tree.
    values.firstMedia = findFirstMediaClip(source);
    values.cameraLabel = detectCameraLabel(source, values.firstMedia, platform::readMountTable());
    // A null picture makes encodeThumbnail return nullopt, so a clip that gives no picture still
    // keeps its label and its firstMedia.
    if (values.firstMedia && values.firstMedia->kind != SourcePreviewMediaKind::audio) {
        values.thumbnail = encodeThumbnail(sourceThumbnail(values.firstMedia->url, thumbnailOptions));
    }
    return values;
}

} // namespace brimvale
