/*
 * Turns a size in points into pixels, asks the desktop service for a thumbnail bounded by the
 * longer side, and shrinks the answer until both sides fit.
 */
#include "media/QuickLookThumbnail.h"

#include "media/ScaledImage.h"

#include <algorithm>

namespace brimvale {

namespace {

constexpr int scale = 2;

} // namespace

QImage makeQuickLookThumbnail(const std::filesystem::path& file, QSize points,
                              const QuickLookOptions& options) {
    const QSize pixels = points * scale;
    const QImage image =
        platform::desktopThumbnail(file, std::max(pixels.width(), pixels.height()), options.limit,
                                   options.shouldStop, options.service, imageAllocationLimitMegabytes);
    // A null image has an empty size, which fittedSize returns unchanged.
    const QSize fitted = fittedSize(image.size(), pixels);
    return image.isNull() || fitted == image.size()
               ? image
               : image.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace brimvale
