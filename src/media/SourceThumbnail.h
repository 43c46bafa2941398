#pragma once

#include "media/TemporaryFile.h"
#include "media/ToolLocator.h"
#include "platform/desktop/ThumbnailService.h"

#include <QImage>
#include <QSize>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brimvale {

// Largest in-process frame; sidecar and photo images are decoded to fit the same box.
inline constexpr QSize sourceThumbnailBox{260, 150};
// Width asked of ffmpeg.
inline constexpr double sourceThumbnailWidth = 260;

struct SourceThumbnailOptions {
    ToolLocator tools;
    std::filesystem::path temporaryDirectory = defaultTemporaryDirectory();
    // A hung ffmpeg would hold the preview queue, and with it every later preview and preflight.
    std::chrono::milliseconds ffmpegTimeout{20000};
    std::chrono::milliseconds decodeBudget{10000};
    // The middle of the temporary file's name: "brimvale-<kind>-<UUID>.jpg".
    std::string temporaryKind = "thumb";
    // The desktop's thumbnail service, asked by the catalog for photos nothing here decodes, and the
    // longest it is waited for.
    platform::ThumbnailServiceOptions thumbnailService;
    std::chrono::milliseconds quickLookLimit{1500};
    // Asked while ffmpeg runs and while the thumbnail service is waited for; true stops and gives no image.
    std::function<bool()> shouldStop;
};

// The picture of a source's first media file: a sidecar image, else a frame decoded in process, else a
// frame extracted by ffmpeg. A null image when every step fails.
QImage sourceThumbnail(const std::filesystem::path& mediaFile, const SourceThumbnailOptions& options = {});

// The first of <base>.THM, .thm, .JPG, .jpg, .JPEG, .jpeg beside the file, else a listed entry of the
// folder with that base name and one of those extensions in another letter case.
std::optional<std::filesystem::path> thumbnailSidecarPath(const std::filesystem::path& mediaFile);
// That sidecar decoded into the thumbnail box; null when there is none or it cannot be decoded.
QImage sidecarThumbnail(const std::filesystem::path& mediaFile);

// The time a frame is taken at: a fifth of the duration, at most 1 s; 0 for clips of 0.3 s or less and
// for unknown durations.
double thumbnailFrameTime(std::optional<double> durationSeconds);
QImage frameThumbnail(const std::filesystem::path& mediaFile,
                      std::chrono::milliseconds decodeBudget = std::chrono::seconds(10));

// The ffmpeg command line of the thumbnail: width rounded (halves away from zero), at least 120.
std::vector<std::string> ffmpegThumbnailArguments(const std::filesystem::path& mediaFile, double width,
                                                  const std::filesystem::path& output);
// One frame extracted by ffmpeg into the temporary "brimvale-<kind>-<UUID>.jpg", which is removed on every
// path; the process group is stopped when the time-out passes.
QImage ffmpegThumbnail(const std::filesystem::path& mediaFile, double width,
                       const SourceThumbnailOptions& options = {});

} // namespace brimvale
