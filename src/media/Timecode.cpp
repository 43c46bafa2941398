/*
 * Finds timecodes in text and JSON and does frame arithmetic on them. probeTimecodeWithFFprobe
 * runs ffprobe, lets firstTimecode search the output for a start, and has endTimecode add the
 * clip's length. That sum goes through a frame number: timecodeFrameNumber converts the text to a
 * count and timecodeString converts the total back. Both must use the same countingRate, or the
 * round trip would shift the result. Counts that leave 64 bits give no value instead of a wrapped
 * one.
 */
#include "media/Timecode.h"

#include "media/MediaText.h"

#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <vector>

namespace brimvale {

namespace {

// ffprobe's own output nests a few levels; anything deeper is not searched.
constexpr int maximumSearchDepth = 64;

// A plain range test, which unlike std::isdigit ignores the locale and is defined for negative
// char values.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isSeparator(char c) {
    return c == ':' || c == ';';
}

// Length of a match of \d{1,2}[:;]\d{2}[:;]\d{2}[:;]\d{2} at `at` not followed by a digit, or 0.
std::size_t matchAt(std::string_view text, std::size_t at) {
    // At most one of the two widths can match, because the character after the first digit is
    // either another digit or a separator.
    for (std::size_t hours : {2u, 1u}) {
        std::size_t i = at;
        bool ok = i + hours <= text.size();
        for (std::size_t k = 0; ok && k < hours; ++k) {
            ok = isDigit(text[i + k]);
        }
        i += hours;
        for (int field = 0; ok && field < 3; ++field) {
            // The length is tested first, so the three reads that follow stay inside the text.
            // Once `ok` is false nothing more is read, although `i` has moved on.
            ok = i + 3 <= text.size() && isSeparator(text[i]) && isDigit(text[i + 1]) && isDigit(text[i + 2]);
            i += 3;
        }
        // A further digit spoils the match: "01:02:03:045" gives 0 instead of a shortened
        // timecode.
        if (ok && (i == text.size() || !isDigit(text[i]))) {
            return i - at;
        }
    }
    return 0;
}

// Splits at either separator and drops empty pieces, so "01::02" gives two pieces. The pieces are
// views into the caller's text and must not outlive it.
std::vector<std::string_view> timecodePieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Runs one step past the last character so that the final piece, which no separator follows,
    // is stored too.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isSeparator(text[i])) {
            if (i > start) {
                pieces.push_back(text.substr(start, i - start));
            }
            start = i + 1;
        }
    }
    return pieces;
}

// The rounded counting rate, at least 1; nothing for a rate that is not finite or does not fit.
std::optional<std::int64_t> countingRate(double frameRate) {
    const auto rounded = roundedToInteger(frameRate);
    if (!rounded) {
        return std::nullopt;
    }
    // 23.976 counts as 24 and 29.97 as 30. The lower limit of 1 also keeps the divisions in
    // timecodeString from dividing by zero.
    return *rounded < 2 ? 1 : *rounded;
}

// An object is searched in three passes: the preferred keys in their listed order, then keys that
// look like a timecode, then the remaining members. A key whose value holds no timecode does not
// end the search. The preference works within one object only: a matching text inside an earlier
// "streams" member wins over a "timecode" tag inside a later "format" member.
std::optional<std::string> search(const nlohmann::ordered_json& value, int depth) {
    if (depth > maximumSearchDepth) {
        return std::nullopt;
    }
    if (value.is_string()) {
        return normalizedTimecodeCandidate(value.get_ref<const std::string&>());
    }
    if (value.is_array()) {
        for (const auto& element : value) {
            if (auto found = search(element, depth + 1)) {
                return found;
            }
        }
        return std::nullopt;
    }
    if (!value.is_object()) {
        return std::nullopt;
    }
    static constexpr std::array<std::string_view, 5> preferred{"timecode", "time_code", "timeCode", "tc",
                                                               "start_timecode"};
    for (const auto key : preferred) {
        if (const auto it = value.find(key); it != value.end()) {
            if (auto found = search(*it, depth + 1)) {
                return found;
            }
        }
    }
    for (const auto& [key, member] : value.items()) {
        const std::string lower = lowerAscii(key);
        // "timecode" may stand anywhere in the key, in any letter case, but "tc" must be the whole
        // key, since many unrelated words contain it.
        if (lower.find("timecode") != std::string::npos || lower == "tc") {
            if (auto found = search(member, depth + 1)) {
                return found;
            }
        }
    }
    // Members that the earlier passes tried without success are visited again here, which costs
    // time but cannot change the result.
    for (const auto& [key, member] : value.items()) {
        if (key == "filename") {
            continue;
        }
        if (auto found = search(member, depth + 1)) {
            return found;
        }
    }
    return std::nullopt;
}

} // namespace

// Checks the shape only, not the ranges, so "99:99:99:99" is accepted as it stands.
std::optional<std::string> normalizedTimecodeCandidate(std::string_view text) {
    text = trimmed(text);
    for (std::size_t at = 0; at < text.size(); ++at) {
        // A match may start only at the first digit of a run; otherwise "101:02:03:04" would be
        // read as "01:02:03:04".
        if (!isDigit(text[at]) || (at > 0 && isDigit(text[at - 1]))) {
            continue;
        }
        const std::size_t length = matchAt(text, at);
        if (length == 0) {
            continue;
        }
        const std::string_view match = text.substr(at, length);
        // One semicolon anywhere decides for all fields: "1:02:03;04" becomes "01;02;03;04".
        const char separator = match.find(';') != std::string_view::npos ? ';' : ':';
        std::string out;
        for (const auto piece : timecodePieces(match)) {
            if (!out.empty()) {
                out += separator;
            }
            if (piece.size() == 1) {
                out += '0';
            }
            out += piece;
        }
        return out;
    }
    return std::nullopt;
}

std::optional<std::string> firstTimecode(const nlohmann::ordered_json& value) {
    return search(value, 0);
}

std::optional<std::int64_t> timecodeFrameNumber(std::string_view text, double frameRate) {
    std::vector<std::int64_t> numbers;
    for (const auto piece : timecodePieces(text)) {
        // A piece that is not an integer is skipped; the count of four below decides whether the
        // text is usable.
        if (const auto number = parseInteger(piece)) {
            numbers.push_back(*number);
        }
    }
    const auto rate = countingRate(frameRate);
    if (numbers.size() != 4 || !rate) {
        return std::nullopt;
    }
    const std::int64_t r = *rate;
    std::int64_t total = 0;
    // Each builtin reports overflow, and the chain stops at the first one. "01:00:00:12" at 25
    // gives 60 minutes, 3600 seconds, 90000 frames and finally 90012.
    if (__builtin_mul_overflow(numbers[0], 60, &total) || __builtin_add_overflow(total, numbers[1], &total) ||
        __builtin_mul_overflow(total, 60, &total) || __builtin_add_overflow(total, numbers[2], &total) ||
        __builtin_mul_overflow(total, r, &total) ||
        __builtin_add_overflow(total, std::min(numbers[3], r - 1), &total)) {
        return std::nullopt;
    }
    return total;
}

// Reverses timecodeFrameNumber: 90012 at 25 gives "01:00:00:12". Hours do not wrap at midnight, so
// 2160000 frames at 25 give "24:00:00:00".
std::string timecodeString(std::int64_t frameNumber, double frameRate, char separator) {
    const std::int64_t r = countingRate(frameRate).value_or(1);
    // Rates too large for an hour of frames to fit count every frame as a frame of hour 0.
    std::int64_t perMinute = 0;
    std::int64_t perHour = 0;
    if (__builtin_mul_overflow(r, 60, &perMinute) || __builtin_mul_overflow(perMinute, 60, &perHour)) {
        perMinute = perHour = INT64_MAX;
    }
    const std::int64_t hours = frameNumber / perHour;
    const std::int64_t rest = frameNumber % perHour;
    const std::int64_t minutes = rest / perMinute;
    const std::int64_t rest2 = rest % perMinute;
    // Four 64-bit numbers of at most 20 characters, three separators and the terminator need 84
    // bytes, so the text is not cut off.
    char text[128];
    std::snprintf(text, sizeof text, "%02" PRId64 "%c%02" PRId64 "%c%02" PRId64 "%c%02" PRId64, hours,
                  separator, minutes, separator, rest2 / r, separator, rest2 % r);
    return text;
}

std::optional<std::string> endTimecode(std::string_view start, std::optional<double> duration,
                                       std::optional<double> frameRate) {
    // Written as !(x > 0) so that NaN is refused as well.
    if (!duration || !(*duration > 0) || !frameRate || !(*frameRate > 0)) {
        return std::nullopt;
    }
    const auto startFrame = timecodeFrameNumber(start, *frameRate);
    const auto rate = countingRate(*frameRate);
    if (!startFrame || !rate) {
        return std::nullopt;
    }
    // Uses the rounded rate, like the start: 10 s at 29.97 count as 300 frames. From "00:00:59:20"
    // at 25, a clip of 2 s ends at 1495 + 50 = 1545 frames, which is "00:01:01:20".
    auto durationFrames = roundedToInteger(*duration * static_cast<double>(*rate));
    if (!durationFrames) {
        return std::nullopt;
    }
    // A clip much shorter than a frame adds nothing, so its end falls on the start's own frame
    // number.
    if (*durationFrames < 1) {
        durationFrames = 0;
    }
    std::int64_t endFrame = 0;
    if (__builtin_add_overflow(*startFrame, *durationFrames, &endFrame)) {
        return std::nullopt;
    }
    const char separator = start.find(';') != std::string_view::npos ? ';' : ':';
    return timecodeString(endFrame, *frameRate, separator);
}

std::optional<MediaTimecode> probeTimecodeWithFFprobe(const std::filesystem::path& file,
                                                      std::optional<double> duration,
                                                      std::optional<double> frameRate,
                                                      const FfprobeOptions& options) {
    const auto output = runFfprobe(ffprobeFrameScanArguments(file), options);
    if (!output) {
        return std::nullopt;
    }
    auto start = firstTimecode(*output);
    if (!start) {
        return std::nullopt;
    }
    // Must come before the return, which moves the start text away. A missing end does not discard
    // the start.
    auto end = endTimecode(*start, duration, frameRate);
    return MediaTimecode{std::move(*start), std::move(end)};
}

} // namespace brimvale
