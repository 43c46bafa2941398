/*
 * Makes a thumbnail by trying sources in turn and returning the first image that is not null. The
 * stop callback is asked between the costly steps and also handed to those that can run long.
 * Paths pass through admitMediaInput() with the scope before the frame decoder, the desktop
 * service or ffmpeg gets them.
 */
#include "preview/ClipThumbnail.h"

#include "media/FrameGrabber.h"
#include "media/MediaExtensions.h"
#include "media/MediaToolInput.h"
#include "media/PhotoThumbnail.h"
#include "media/QuickLookThumbnail.h"
#include "media/ScaledImage.h"

namespace brimvale {

namespace {

// The callback is optional, and calling an empty std::function would throw, so its absence means
// no stop.
bool stopped(const SourceThumbnailOptions& options) {
    return options.shouldStop && options.shouldStop();
}

QImage sidecarImage(const std::filesystem::path& file, const std::filesystem::path& scope) {
    const auto sidecar = thumbnailSidecarPath(file);
    const auto readable = sidecar ? admitMediaInput(*sidecar, scope) : std::nullopt;
    return readable ? readScaledImage(*readable, QSize(clipPhotoThumbnailSize, clipPhotoThumbnailSize))
                    : QImage();
}

QImage decodedFrame(const std::filesystem::path& input, const SourceThumbnailOptions& options) {
    const auto grabber = FrameGrabber::open(input, options.decodeBudget, options.shouldStop);
    return grabber ? grabber->frameAt(clipThumbnailSeconds, clipFrameThumbnailBox) : QImage();
}

} // namespace

SourceThumbnailOptions clipThumbnailOptions() {
    SourceThumbnailOptions options;
    options.temporaryKind = "preview";
    options.quickLookLimit = clipQuickLookLimit;
    return options;
}

QImage makeClipThumbnail(const std::filesystem::path& file, const std::filesystem::path& scope,
                         const SourceThumbnailOptions& options) {
    if (stopped(options)) {
        return {};
    }
    if (QImage image = sidecarImage(file, scope); !image.isNull()) {
        return image;
    }
    std::string extension = file.extension().string();
    // extension() keeps the dot, so ".JPG" becomes "JPG"; the empty case is left alone because
    // substr(1) would throw on it.
    extension = extension.empty() ? extension : extension.substr(1);
    // A refused file does not end the work yet: photoThumbnail() takes the file and scope itself
    // and is still tried.
    const auto input = admitMediaInput(file, scope);
    if (catalogPhotoExtensions().contains(extension)) {
        if (QImage image = photoThumbnail(file, clipPhotoThumbnailSize, scope); !image.isNull()) {
            return image;
        }
        // The desktop may decode a photo nothing here can (or may not, within a short wait).
        if (input && !stopped(options)) {
            const QSize points(clipPhotoThumbnailSize, clipPhotoThumbnailSize);
            if (QImage image = makeQuickLookThumbnail(
                    *input, points, {options.thumbnailService, options.quickLookLimit, options.shouldStop});
                !image.isNull()) {
                return image;
            }
        }
    }
    // A photo that gave no image above also arrives here and goes on to the frame steps.
    if (!input || stopped(options)) {
        return {};
    }
    if (QImage image = decodedFrame(*input, options); !image.isNull()) {
        return image;
    }
    // A null frame may mean that decoding was stopped, in which case ffmpeg must not be started.
    if (stopped(options)) {
        return {};
    }
    return ffmpegThumbnail(*input, clipFfmpegThumbnailWidth, options);
}

} // namespace brimvale
