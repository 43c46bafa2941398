#pragma once

#include "media/FfprobeRunner.h"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace brimvale {

// A clip's start timecode and, when its duration and frame rate are known, the timecode of the first
// frame after it. Texts are "HH:MM:SS:FF" (";" throughout when the source used one); frames are always
// counted at the rounded rate, without dropping frame numbers.
struct MediaTimecode {
    std::string start;
    std::optional<std::string> end;

    bool operator==(const MediaTimecode&) const = default;
};

// The first "h:mm:ss:ff" in the text that is not part of a longer digit run, two digits per field.
std::optional<std::string> normalizedTimecodeCandidate(std::string_view text);

// A depth-first search of ffprobe's JSON output, preferring the usual timecode keys. The file name
// member is never read: a folder named like a timecode is not the clip's timecode.
std::optional<std::string> firstTimecode(const nlohmann::ordered_json& value);

// Frames from 00:00:00:00 at the rounded rate (at least 1); the frames field is capped at rate - 1.
// Nothing when the text has not four numbers or the count does not fit 64 bits.
std::optional<std::int64_t> timecodeFrameNumber(std::string_view text, double frameRate);
std::string timecodeString(std::int64_t frameNumber, double frameRate, char separator);

// The timecode of the first frame after a clip; nothing without a positive duration and frame rate, for
// a start that is not a timecode, and when the arithmetic would leave 64 bits.
std::optional<std::string> endTimecode(std::string_view start, std::optional<double> duration,
                                       std::optional<double> frameRate);

// The timecode carried in the frames of the first second (SEI, SMPTE side data), found by ffprobe.
std::optional<MediaTimecode> probeTimecodeWithFFprobe(const std::filesystem::path& file,
                                                      std::optional<double> duration,
                                                      std::optional<double> frameRate,
                                                      const FfprobeOptions& options);

} // namespace brimvale
