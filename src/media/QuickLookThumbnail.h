#pragma once

#include "platform/desktop/ThumbnailService.h"

#include <QImage>
#include <QSize>
#include <chrono>
#include <filesystem>
#include <functional>

namespace brimvale {

// How the desktop's thumbnail service is asked for a picture.
struct QuickLookOptions {
    platform::ThumbnailServiceOptions service;
    // The whole step, asking and waiting.
    std::chrono::milliseconds limit{1500};
    // Asked while waiting; true gives no picture at once.
    std::function<bool()> shouldStop;
};

// The desktop thumbnailer's picture of a file asked for at `points` at scale 2: its cached or freshly
// made thumbnail, decoded under the image allocation limit and fitted within twice `points` in pixels.
// Null when the desktop has none within the limit; at once when no thumbnail service is there.
QImage makeQuickLookThumbnail(const std::filesystem::path& file, QSize points,
                              const QuickLookOptions& options);

} // namespace brimvale
