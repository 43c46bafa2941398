/*
 * Turns clip metadata into the short texts shown for it, such as sizes, durations, rates and file
 * types. timeFormatter, frameRateText and roundedSampleRate return nothing for a value they cannot
 * show, and their callers here then leave the part out or print a placeholder. clipInfoLine joins
 * the pieces by media kind and hands the sound details of audio clips to audioInfoLine.
 */
#include "preview/PreviewClipTexts.h"

#include "platform/ByteCountFormatter.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brimvale {

namespace {

// Far beyond any recording, and well inside the range of a 64-bit count of seconds.
constexpr double longestShownSeconds = 1e12;

// extension() keeps the leading dot, which is removed here, so "a.cr3" gives "CR3" and a name
// without an extension gives an empty string.
std::string upperExtension(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    return QString::fromStdString(extension).toUpper().toStdString();
}

// The format must take exactly one double. snprintf cuts the output at 63 characters instead of
// writing past the buffer.
std::string printed(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

} // namespace

std::optional<std::string> timeFormatter(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > longestShownSeconds) {
        return std::nullopt;
    }
    // Rounding comes before the split into units so that a carry reaches them: 59.6 becomes 60 and
    // prints "0:01:00". The sign is taken from the rounded value, so -0.4 prints "0:00:00" without
    // a minus.
    const long long rounded = std::llround(seconds);
    const long long whole = rounded < 0 ? -rounded : rounded;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s%lld:%02lld:%02lld", rounded < 0 ? "-" : "", whole / 3600,
                  whole / 60 % 60, whole % 60);
    return std::string(buffer);
}

// A duration of -3 is raised to 0 and reads "0:00:00", while positive infinity or a value over
// 1e12 gets "0:00".
std::string clipDurationText(const std::optional<double>& duration) {
    if (!duration) {
        return "--";
    }
    // A duration that is not a number stays one, and the formatter refuses it.
    return timeFormatter(std::isnan(*duration) ? *duration : std::max(*duration, 0.0)).value_or("0:00");
}

std::optional<std::string> frameRateText(const std::optional<double>& rate) {
    if (!rate || !std::isfinite(*rate)) {
        return std::nullopt;
    }
    return printed("%.2f", *rate);
}

std::optional<std::int64_t> roundedSampleRate(const std::optional<double>& rate) {
    // Inside the range a 64-bit integer holds exactly as a double.
    if (!rate || !std::isfinite(*rate) || std::fabs(*rate) >= 9.2e18) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(std::llround(*rate));
}

// Absent values drop out together with their separator: two channels at 48000 Hz without a bit
// depth add " | 2ch | 48000 Hz" to the format.
std::string audioInfoLine(const CameraCardClip& clip) {
    std::string line = clip.formatText;
    if (clip.audioChannels) {
        line += " | " + std::to_string(*clip.audioChannels) + "ch";
    }
    if (const auto rate = roundedSampleRate(clip.sampleRate)) {
        line += " | " + std::to_string(*rate) + " Hz";
    }
    if (clip.bitDepth) {
        line += " | " + std::to_string(*clip.bitDepth) + "-bit";
    }
    return line;
}

std::string clipInfoLine(const CameraCardClip& clip) {
    const std::string size = platform::formatByteCount(clip.fileSize);
    switch (clip.mediaKind) {
    case SourcePreviewMediaKind::photo: {
        std::string line = size;
        if (clip.resolutionText) {
            line += " | " + *clip.resolutionText;
        }
        return line + " | " + clip.formatText;
    }
    case SourcePreviewMediaKind::audio:
        return size + " | " + clipDurationText(clip.duration) + " | " + audioInfoLine(clip);
    // Video leaves the switch and is built below.
    case SourcePreviewMediaKind::video:
        break;
    }
    std::string line = size;
    if (clip.startTimecode) {
        line += " | TC " + *clip.startTimecode;
        if (clip.endTimecode) {
            line += "-" + *clip.endTimecode;
        }
    }
    // Unlike the timecode, a missing frame rate keeps its place in the line and reads "--fps".
    const std::string rate = frameRateText(clip.frameRate).value_or("--");
    return line + " | " + clipDurationText(clip.duration) + " | " + rate + "fps | " + clip.formatText;
}

std::string fileTypeText(const CameraCardClip& clip) {
    const std::string upper = upperExtension(clip.fileURL);
    if (clip.mediaKind != SourcePreviewMediaKind::photo) {
        // Sound and video prefer the container found by inspection; the extension is only the
        // fallback.
        if (clip.inspection && clip.inspection->container) {
            return *clip.inspection->container;
        }
        return upper;
    }
    const std::string lower = QString::fromStdString(upper).toLower().toStdString();
    struct Row {
        std::initializer_list<const char*> extensions;
        const char* prefix;
        // Whether the extension closes the text in brackets.
        bool namesExtension;
    };
    static const Row rows[] = {
        {{"cr3"}, "Canon RAW (CR3)", false},      {{"cr2", "crw"}, "Canon RAW (", true},
        {{"nef", "nrw"}, "Nikon RAW (", true},    {{"arw", "srf", "sr2"}, "Sony RAW (", true},
        {{"raf"}, "Fujifilm RAW (RAF)", false},   {{"dng"}, "Digital Negative (DNG)", false},
        {{"rw2"}, "Panasonic RAW (RW2)", false},  {{"orf", "ori"}, "OM/Olympus RAW (", true},
        {{"heic", "heif"}, "HEIF Photo (", true}, {{"jpg", "jpeg", "jpe"}, "JPEG Photo", false},
        {{"tif", "tiff"}, "TIFF Photo", false},   {{"png"}, "PNG Photo", false},
    };
    for (const Row& row : rows) {
        for (const char* extension : row.extensions) {
            if (lower == extension) {
                // A prefix that ends in an open bracket is completed by the file's own extension:
                // "nrw" gives "Nikon RAW (NRW)".
                return row.namesExtension ? row.prefix + upper + ")" : std::string(row.prefix);
            }
        }
    }
    return upper + " Photo";
}

std::string formatBitRate(std::int64_t bitsPerSecond) {
    // 2500000 prints "2.5 Mb/s", 128000 prints "128 kb/s" and 800 prints "800 b/s".
    if (bitsPerSecond >= 1'000'000) {
        return printed("%.1f Mb/s", static_cast<double>(bitsPerSecond) / 1'000'000.0);
    }
    if (bitsPerSecond >= 1'000) {
        return printed("%.0f kb/s", static_cast<double>(bitsPerSecond) / 1'000.0);
    }
    return std::to_string(bitsPerSecond) + " b/s";
}

} // namespace brimvale
