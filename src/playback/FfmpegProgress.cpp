/*
 * Turns the text of ffmpeg's progress report into a fraction of the work done. The file function
 * bounds the size and reads the bytes, the text function checks, splits and trims them, and the
 * ratio function reads a single line. Later lines replace earlier ones, so a report that is still
 * growing gives its newest state. An empty result means that no progress could be read, which is
 * not the same as 0.
 */
#include "playback/FfmpegProgress.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace brimvale {

namespace {

// A report is a few hundred bytes per block; a larger file is not ffmpeg's.
constexpr std::uintmax_t largestReport = 4 * 1024 * 1024;

// Accepts text only if the whole of it is a finite number: "12abc" stops early and fails, and
// "inf" and "nan", which from_chars does parse, are turned away by the isfinite test. Negative
// numbers pass.
std::optional<double> number(std::string_view text) {
    double value = 0;
    if (text.empty() || text.front() == '+') {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Needs a duration above 0, which the caller checks first. 70 seconds of 60 give 1.
std::optional<double> fraction(double seconds, double totalDuration) {
    return std::clamp(seconds / totalDuration, 0.0, 1.0);
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Checks strictly: continuation bytes, shortest form, no surrogates, nothing above U+10FFFF. The
// bytes C2 85 decode to 0x85 and pass, while C0 80 decodes to 0, below the minimum of 0x80 for two
// bytes, and fails.
bool isUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        unsigned minimum = 0;
        unsigned code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2, minimum = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, minimum = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, minimum = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        // A character cut off at the end of the text makes the whole report unreadable.
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Lines end at every newline character: LF, CR, VT, FF, NEL, LINE and PARAGRAPH SEPARATOR.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    std::size_t i = 0;
    // Ends a line at `end` and goes on at `next`. Empty lines are left out, so CR LF ends just one
    // line: the LF finds nothing between itself and the CR.
    const auto cut = [&](std::size_t end, std::size_t next) {
        if (end > start) {
            result.push_back(text.substr(start, end - start));
        }
        start = next;
        i = next;
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            cut(i, i + 1);
        } else if (text.substr(i, 2) == "\xC2\x85") {
            cut(i, i + 2);
        } else if (text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9") {
            cut(i, i + 3);
        } else {
            ++i;
        }
    }
    // The last line counts even without a newline. The results are views into `text`, which must
    // outlive them.
    cut(text.size(), text.size());
    return result;
}

} // namespace

std::optional<double> parseFFmpegProgressRatio(std::string_view line, double totalDuration) {
    // Written as a negation so that NaN is turned away too.
    if (!(totalDuration > 0)) {
        return std::nullopt;
    }
    constexpr std::string_view microseconds = "out_time_ms=";
    constexpr std::string_view clock = "out_time=";
    if (line.starts_with(microseconds)) {
        const auto value = number(line.substr(microseconds.size()));
        if (!value || !(*value > 0)) {
            return std::nullopt;
        }
        // The value is in microseconds despite its key: 30000000 over a duration of 60 gives 0.5.
        return fraction(*value / 1'000'000.0, totalDuration);
    }
    if (line.starts_with(clock)) {
        std::vector<double> pieces;
        std::string_view rest = line.substr(clock.size());
        // Splits at the colons and skips empty pieces. "00:01:30.5" gives 0, 1 and 30.5, so 90.5
        // seconds, which over a duration of 181 is 0.5.
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const auto piece = rest.substr(0, colon);
            if (!piece.empty()) {
                const auto value = number(piece);
                if (!value) {
                    return std::nullopt;
                }
                pieces.push_back(*value);
            }
            if (colon == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(colon + 1);
        }
        if (pieces.size() != 3) {
            return std::nullopt;
        }
        return fraction(pieces[0] * 3600 + pieces[1] * 60 + pieces[2], totalDuration);
    }
    return std::nullopt;
}

std::optional<double> parseFFmpegProgressText(std::string_view text, double totalDuration) {
    if (!isUtf8(text)) {
        return std::nullopt;
    }
    std::optional<double> result;
    for (const auto raw : lines(text)) {
        const auto line = trimmed(raw);
        if (const auto ratio = parseFFmpegProgressRatio(line, totalDuration)) {
            // A line that gives no ratio, such as "progress=continue", leaves the earlier result
            // standing.
            result = ratio;
        } else if (line == "progress=end") {
            result = 1.0;
        }
    }
    return result;
}

std::optional<double> parseFFmpegProgressFile(const std::filesystem::path& file, double totalDuration) {
    std::error_code error;
    // The error code form makes a missing file give nothing instead of throwing.
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > largestReport) {
        return std::nullopt;
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    return parseFFmpegProgressText(text, totalDuration);
}

} // namespace brimvale
