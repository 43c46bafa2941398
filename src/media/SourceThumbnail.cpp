#include "media/SourceThumbnail.h"

#include "media/FfmpegStill.h"
#include "media/FrameGrabber.h"
#include "media/MediaToolInput.h"
#include "media/ScaledImage.h"
#include "media/SidecarLookup.h"

#include <cmath>
#include <system_error>

namespace brimvale {

namespace {

constexpr int minimumFfmpegWidth = 120;

} // namespace

std::optional<std::filesystem::path> thumbnailSidecarPath(const std::filesystem::path& mediaFile) {
    return sidecarPath(mediaFile, {"THM", "JPG", "JPEG"});
}

QImage sidecarThumbnail(const std::filesystem::path& mediaFile) {
    const auto sidecar = thumbnailSidecarPath(mediaFile);
    // A FIFO named like a sidecar would hold the preview queue; a link may not lead out of the folder.
    const auto readable = sidecar ? admitMediaInput(*sidecar) : std::nullopt;
    return readable ? readScaledImage(*readable, sourceThumbnailBox) : QImage();
}

double thumbnailFrameTime(std::optional<double> durationSeconds) {
    if (!durationSeconds || !std::isfinite(*durationSeconds) || *durationSeconds <= 0.3) {
        return 0;
    }
    return std::min(*durationSeconds * 0.2, 1.0);
}

QImage frameThumbnail(const std::filesystem::path& mediaFile, std::chrono::milliseconds decodeBudget) {
    auto grabber = FrameGrabber::open(mediaFile, decodeBudget);
    if (!grabber) {
        return {};
    }
    return grabber->frameAt(thumbnailFrameTime(grabber->durationSeconds()), sourceThumbnailBox);
}

std::vector<std::string> ffmpegThumbnailArguments(const std::filesystem::path& mediaFile, double width,
                                                  const std::filesystem::path& output) {
    const long rounded = std::isfinite(width) ? std::lround(width) : 0;
    const long scaleWidth = std::max<long>(rounded, minimumFfmpegWidth);
    std::vector<std::string> arguments{"-hide_banner", "-loglevel", "error", "-y", "-ss", "00:00:01.000"};
    for (auto& argument : localInputArguments(mediaFile)) {
        arguments.push_back(std::move(argument));
    }
    for (const char* argument : {"-frames:v", "1", "-vf"}) {
        arguments.emplace_back(argument);
    }
    arguments.push_back("scale=" + std::to_string(scaleWidth) + ":-2");
    arguments.emplace_back("-q:v");
    arguments.emplace_back("2");
    arguments.push_back(mediaToolPath(output));
    return arguments;
}

QImage ffmpegThumbnail(const std::filesystem::path& mediaFile, double width,
                       const SourceThumbnailOptions& options) {
    const auto ffmpeg = options.tools.ffmpegPath();
    // ffmpeg would wait on a FIFO until its time-out.
    if (!ffmpeg || !isRegularFileWithoutBlocking(mediaFile)) {
        return {};
    }
    return ffmpegStill({*ffmpeg, options.temporaryDirectory, options.temporaryKind, options.ffmpegTimeout,
                        options.shouldStop},
                       [&](const std::filesystem::path& output) {
                           return ffmpegThumbnailArguments(mediaFile, width, output);
                       });
}

QImage sourceThumbnail(const std::filesystem::path& mediaFile, const SourceThumbnailOptions& options) {
    // A sidecar that exists but cannot be decoded ends only its own step.
    if (QImage image = sidecarThumbnail(mediaFile); !image.isNull()) {
        return image;
    }
    if (QImage image = frameThumbnail(mediaFile, options.decodeBudget); !image.isNull()) {
        return image;
    }
    // The desktop has no system thumbnailer to ask here, so that step has no picture and costs no wait.
    return ffmpegThumbnail(mediaFile, sourceThumbnailWidth, options);
}

} // namespace brimvale
