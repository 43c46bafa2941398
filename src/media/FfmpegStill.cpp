/*
 * Has ffmpeg write one picture into a temporary file, loads it and returns it, with a null image
 * for failures along the way.
 */
#include "media/FfmpegStill.h"

#include "media/ChildProcess.h"
#include "media/ScaledImage.h"
#include "media/TemporaryFile.h"

namespace brimvale {

namespace {

// ffmpeg's messages are discarded; a small cap is enough.
constexpr std::size_t ffmpegOutputLimit = 64 * 1024;

} // namespace

QImage
ffmpegStill(const FfmpegStillRun& run,
            const std::function<std::vector<std::string>(const std::filesystem::path& output)>& arguments) {
    // Must outlive the read below. It is created first because the argument callback needs its
    // path.
    const TemporaryFile output(run.temporaryKind, "jpg", run.temporaryDirectory);
    if (!output.isCreated()) {
        return {};
    }
    ChildProcessOptions options;
    options.timeout = run.timeout;
    options.outputLimit = ffmpegOutputLimit;
    options.shouldCancel = run.shouldStop;
    if (!runChildProcess(run.ffmpeg, arguments(output.path()), options).succeeded()) {
        return {};
    }
    return readScaledImage(output.path(), QSize());
}

} // namespace brimvale
