/*
 * Finds a picture for one reported file by trying several sources in turn. Each step answers with
 * a null image when it has nothing, which sends control on to the next. Video clips take the
 * longest path, ending in repeated ffmpeg runs; photos and PDF documents start with the desktop's
 * thumbnailer. The same options travel through the steps, and a stop request is checked between
 * the costly ones.
 */
#include "report/ReportThumbnail.h"

#include "media/ClipReportRows.h"
#include "media/FfmpegStill.h"
#include "media/FrameGrabber.h"
#include "media/MediaText.h"
#include "media/MediaToolInput.h"
#include "media/PhotoThumbnail.h"
#include "media/ScaledImage.h"
#include "media/SourceThumbnail.h"

#include <cmath>

namespace brimvale {

namespace {

// Must match the attempts that pdfThumbnailFfmpegArguments() tells apart; a sixth would just
// repeat the arguments of the first.
constexpr int ffmpegAttempts = 5;
constexpr QSize frameBox{200, 112};
constexpr QSize photoBox{480, 480};

// The callback is optional, and calling an empty std::function would throw, hence the first test.
bool stopped(const ReportThumbnailOptions& options) {
    return options.shouldStop && options.shouldStop();
}

// Only files beneath the reported folder are handed to the desktop's thumbnailer.
QImage quickLookThumbnail(const std::filesystem::path& admitted, const ReportThumbnailOptions& options) {
    return makeQuickLookThumbnail(admitted, reportQuickLookPoints,
                                  {options.thumbnailService, options.quickLookLimit, options.shouldStop});
}

std::filesystem::path reportScope(const std::filesystem::path& file, const ReportThumbnailOptions& options) {
    return options.scope.empty() ? file.parent_path() : options.scope;
}

// The start frame has two uses: it is the single try when there is no frame time, and the second
// try when the timed frame comes back null.
QImage decodedFrame(const std::filesystem::path& media, const ReportThumbnailOptions& options) {
    const auto grabber = FrameGrabber::open(media, options.decodeBudget);
    if (!grabber) {
        return {};
    }
    if (const auto time = pdfThumbnailFrameTime(grabber->durationSeconds())) {
        if (QImage image = grabber->frameAt(*time, frameBox); !image.isNull()) {
            return image;
        }
    }
    return grabber->frameAt(0, frameBox);
}

QImage ffmpegFrame(const std::filesystem::path& media, const ReportThumbnailOptions& options) {
    const auto ffmpeg = options.tools.ffmpegPath();
    if (!ffmpeg) {
        return {};
    }
    // The timeout is passed anew to each attempt, not shared among them.
    for (int attempt = 1; attempt <= ffmpegAttempts && !stopped(options); ++attempt) {
        QImage image = ffmpegStill(
            {*ffmpeg, options.temporaryDirectory, "pdf-thumb", options.ffmpegTimeout, options.shouldStop},
            [&](const std::filesystem::path& output) {
                return pdfThumbnailFfmpegArguments(attempt, media, output);
            });
        if (!image.isNull()) {
            return image;
        }
    }
    return {};
}

QImage videoThumbnail(const std::filesystem::path& clip, const ReportThumbnailOptions& options) {
    // Looked up by the path as listed, before a link is resolved.
    if (QImage image = sidecarThumbnail(clip); !image.isNull()) {
        return image;
    }
    // A link is decoded from its target only while that stays inside the reported folder.
    const auto media = admitMediaInput(clip, reportScope(clip, options));
    if (!media || stopped(options)) {
        return {};
    }
    if (QImage image = decodedFrame(*media, options); !image.isNull()) {
        return image;
    }
    if (QImage image = quickLookThumbnail(*media, options); !image.isNull()) {
        return image;
    }
    return stopped(options) ? QImage() : ffmpegFrame(*media, options);
}

} // namespace

// A clip of 30 s gives 3 s, capped to 1 s; one of 5 s gives 0.5 s; one of 0.5 s gives 0.05 s,
// raised to 0.1 s. Exactly 0.25 s gives nothing.
std::optional<double> pdfThumbnailFrameTime(std::optional<double> durationSeconds) {
    // NaN would pass the comparison with 0.25, so isfinite() has to reject it.
    if (!durationSeconds || !std::isfinite(*durationSeconds) || *durationSeconds <= 0.25) {
        return std::nullopt;
    }
    return std::min(std::max(*durationSeconds * 0.1, 0.1), 1.0);
}

std::vector<std::string> pdfThumbnailFfmpegArguments(int attempt, const std::filesystem::path& input,
                                                     const std::filesystem::path& output) {
    std::vector<std::string> arguments{"-hide_banner", "-loglevel", "error", "-y"};
    const auto append = [&](std::initializer_list<const char*> items) {
        for (const char* item : items) {
            arguments.emplace_back(item);
        }
    };
    // The place of -ss matters: before the input, as here, ffmpeg seeks in the file; after it, as
    // in attempts 2 and 3, ffmpeg decodes and drops the frames up to that time.
    if (attempt == 5) {
        append({"-ss", "00:00:00.200"});
    }
    for (auto& argument : localInputArguments(input)) {
        arguments.push_back(std::move(argument));
    }
    // Takes the first video stream of the input.
    append({"-map", "0:v:0"});
    if (attempt == 2) {
        append({"-ss", "00:00:00.200"});
    } else if (attempt == 3) {
        append({"-ss", "00:00:01.000"});
    }
    append({"-frames:v", "1", "-vf"});
    // The thumbnail filter picks a typical frame out of 24 instead of the first. The height of -2
    // keeps the proportions and stays even: 640 x 480 becomes 240 x 180.
    arguments.emplace_back(attempt == 4 ? "thumbnail=24,scale=240:-2:flags=lanczos,format=yuvj420p"
                                        : "scale=240:-2:flags=lanczos,format=yuvj420p");
    append({"-q:v", "2"});
    arguments.push_back(mediaToolPath(output));
    return arguments;
}

QImage makePDFReportThumbnail(const std::filesystem::path& file, const ReportThumbnailOptions& options) {
    if (stopped(options)) {
        return {};
    }
    if (isVideoClipFile(file)) {
        return videoThumbnail(file, options);
    }
    const bool photo = isImageFile(file);
    // Path::extension() keeps the dot, so the comparison needs it as well.
    if (!photo && lowerAscii(file.extension().string()) != ".pdf") {
        return {};
    }
    const auto scope = reportScope(file, options);
    if (const auto input = admitMediaInput(file, scope)) {
        if (QImage picture = quickLookThumbnail(*input, options); !picture.isNull()) {
            return picture;
        }
    }
    // RAW and HEIC files too: through their embedded previews and libheif.
    return photo && !stopped(options) ? photoThumbnail(file, photoBox.width(), scope) : QImage();
}

} // namespace brimvale
