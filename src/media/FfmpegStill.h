#pragma once

#include <QImage>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace brimvale {

// One ffmpeg run that writes a single picture to a temporary JPEG.
struct FfmpegStillRun {
    std::filesystem::path ffmpeg;
    std::filesystem::path temporaryDirectory;
    // The middle of the temporary file's name: "brimvale-<kind>-<UUID>.jpg".
    std::string temporaryKind;
    std::chrono::milliseconds timeout{20000};
    // Asked while ffmpeg runs; true stops it.
    std::function<bool()> shouldStop;
};

// Runs ffmpeg with the arguments made for the temporary file's path and reads the picture it wrote. A
// null image when the file cannot be made, ffmpeg fails, times out or is stopped, or the picture does not
// decode; the temporary file is gone afterwards in every case.
QImage
ffmpegStill(const FfmpegStillRun& run,
            const std::function<std::vector<std::string>(const std::filesystem::path& output)>& arguments);

} // namespace brimvale
