#pragma once

#include "engine/SourcePreviewMediaKind.h"
#include "media/SourceThumbnail.h"
#include "model/BatchJob.h"
#include "platform/MountTable.h"

#include <QImage>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale {

// Entries the whole-tree search looks at before it gives up.
inline constexpr std::size_t firstMediaEntryLimit = 20000;

// The first media file found in a source.
struct SourceMediaCandidate {
    std::filesystem::path url;
    SourcePreviewMediaKind kind = SourcePreviewMediaKind::video;
};

// The kind a file name's extension (any letter case) names; nullopt for other files.
std::optional<SourcePreviewMediaKind> mediaKindOfName(std::string_view fileName);

// The folders cameras and recorders keep their media in, in the order they are searched.
const std::vector<std::string_view>& preferredMediaFolders();

// The first media file of a source: first within the preferred folders (each searched sorted by name,
// subfolders first), then anywhere in the tree within `entryLimit` entries. Hidden items are skipped and
// links to folders are never entered.
std::optional<SourceMediaCandidate> findFirstMediaClip(const std::filesystem::path& source,
                                                       std::size_t entryLimit = firstMediaEntryLimit);

// The source's path from its volume's root down, the volume's own name first ("/SONY_A7/DCIM"): the
// folders the volume is mounted in say nothing about the camera. The whole path when the volume is the
// root filesystem or unknown.
std::string pathFromVolumeRoot(const std::filesystem::path& source,
                               const std::vector<platform::MountEntry>& mounts);

// The label of the first marker row that occurs in the path (case ignored); nullopt when none does.
std::optional<std::string> cameraLabelFromMarkers(std::string_view path);

// The marker label of the source's path from its volume root down, else the label of its first media
// file's kind.
std::string detectCameraLabel(const std::filesystem::path& source,
                              const std::optional<SourceMediaCandidate>& firstMedia,
                              const std::vector<platform::MountEntry>& mounts);

// A picture encoded for the model (PNG); nullopt for a null image.
std::optional<Thumbnail> encodeThumbnail(const QImage& image);

// What the preview shows for one source.
struct SourcePreviewValues {
    std::string cameraLabel;
    std::optional<SourceMediaCandidate> firstMedia;
    std::optional<Thumbnail> thumbnail;
};

// Label, first media file and (except for audio) its thumbnail. Reads the system's mount table; blocks
// for as long as the thumbnail takes.
SourcePreviewValues computeSourcePreview(const std::filesystem::path& source,
                                         const SourceThumbnailOptions& thumbnailOptions = {});

} // namespace brimvale
