#pragma once

#include "media/ChildProcess.h"
#include "media/ToolLocator.h"

#include <filesystem>
#include <string>
#include <vector>

namespace brimvale::bench {

// A 2-second 320x180 H.264 clip with timecode 01:00:00:00, made with ffmpeg; with a 48 kHz PCM track
// unless `withSound` is false.
inline bool makeBenchClip(const std::filesystem::path& clip, bool withSound = true) {
    const auto ffmpeg = ToolLocator().ffmpegPath();
    if (!ffmpeg) {
        return false;
    }
    std::vector<std::string> arguments{"-hide_banner", "-loglevel", "error",
                                       "-nostdin",     "-y",        "-f",
                                       "lavfi",        "-i",        "testsrc=s=320x180:r=25:d=2"};
    if (withSound) {
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i", "sine=r=48000:d=2", "-c:a", "pcm_s24le"});
    }
    arguments.insert(arguments.end(),
                     {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-timecode", "01:00:00:00", clip.string()});
    return runChildProcess(*ffmpeg, arguments).succeeded();
}

} // namespace brimvale::bench
