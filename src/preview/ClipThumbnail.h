#pragma once

#include "media/SourceThumbnail.h"

#include <QImage>
#include <QSize>
#include <chrono>
#include <filesystem>

namespace brimvale {

// Longest side of a photo's thumbnail; the box of a frame decoded in process; the width asked of ffmpeg.
inline constexpr int clipPhotoThumbnailSize = 900;
inline constexpr QSize clipFrameThumbnailBox{360, 200};
inline constexpr double clipFfmpegThumbnailWidth = 360;
// The longest a photo's thumbnail waits for the desktop's thumbnail service.
inline constexpr std::chrono::milliseconds clipQuickLookLimit{1500};
// The moment a frame is taken at.
inline constexpr double clipThumbnailSeconds = 1.0;

// The catalog's thumbnail options: ffmpeg's picture goes through "brimvale-preview-<UUID>.jpg".
SourceThumbnailOptions clipThumbnailOptions();

// The thumbnail of a video clip or photo: a sidecar image named after the file, else the photo itself,
// else for a photo the desktop's thumbnail (1.5 s at most), else a frame decoded in process at one second,
// else a frame extracted by ffmpeg. Null when every step fails or the options' stop answers true. Files are
// read only beneath `scope` (links followed only there); the temporary picture is removed on every path.
QImage makeClipThumbnail(const std::filesystem::path& file, const std::filesystem::path& scope,
                         const SourceThumbnailOptions& options);

} // namespace brimvale
