/*
 * Parses and formats the short texts that go with media metadata: numbers, frame rates, durations
 * and four-character codes. The parsers accept a text only as a whole and report failure as an
 * empty optional, while the formatters give a text for whatever number they get. Case handling
 * works byte by byte on ASCII letters, so results do not depend on the locale. The functions share
 * no changing state.
 */
#include "media/MediaText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace brimvale {

// The result is a view into the caller's buffer and must not outlive it. Text made up of blanks
// alone gives an empty view.
std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Bytes outside A to Z pass unchanged, among them those of multi-byte UTF-8 characters.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Lowering never changes the length, so differing sizes settle the answer without making
    // copies.
    return a.size() == b.size() && lowerAscii(a) == lowerAscii(b);
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
    // An empty needle counts as contained in every text.
    return lowerAscii(haystack).find(lowerAscii(needle)) != std::string::npos;
}

namespace {

// The whole text as a number of type T, with at most one leading sign.
template <typename T> std::optional<T> parseWhole(std::string_view text) {
    // std::from_chars refuses a leading plus, so it is removed here. A second sign is rejected,
    // otherwise "+-5" would pass as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            return std::nullopt;
        }
    }
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing characters: "25fps" stops at the f and gives nothing. A value
    // out of range for T is reported through error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<double> parseDecimal(std::string_view text) {
    return parseWhole<double>(text);
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    return parseWhole<std::int64_t>(text);
}

std::optional<double> parseRational(std::string_view text) {
    std::array<std::string_view, 2> pieces;
    std::size_t count = 0;
    std::string_view rest = text;
    while (true) {
        const auto slash = rest.find('/');
        const auto piece = rest.substr(0, slash);
        // Empty pieces are skipped, so doubled or outer slashes do not count. Pieces past the
        // second are counted but not stored, which makes the test for exactly two fail.
        if (!piece.empty()) {
            if (count < pieces.size()) {
                pieces[count] = piece;
            }
            ++count;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(slash + 1);
    }
    // "30000/1001" gives about 29.97. For "0/0" the division is refused, and the whole text, still
    // holding its slash, then fails to parse as well.
    if (count == 2) {
        const auto numerator = parseDecimal(pieces[0]);
        const auto denominator = parseDecimal(pieces[1]);
        if (numerator && denominator && *denominator != 0) {
            return *numerator / *denominator;
        }
    }
    return parseDecimal(text);
}

std::optional<std::int64_t> roundedToInteger(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    const double rounded = std::round(value);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (rounded >= 9223372036854775808.0 || rounded < -9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(rounded);
}

std::string formatFrameRate(double fps) {
    // Rounding comes before the test for a whole number: 29.97003 becomes 2997 hundredths and
    // prints as 29.97.
    const double r = std::round(fps * 100) / 100;
    char text[64];
    // The size limit keeps the cast inside the range of long long. Larger and non-finite values
    // take the other branch.
    if (std::isfinite(r) && r == std::trunc(r) && std::fabs(r) < 9.0e18) {
        std::snprintf(text, sizeof text, "%lld fps", static_cast<long long>(r));
    } else {
        std::snprintf(text, sizeof text, "%.2f fps", r);
    }
    return text;
}

std::string formatClipDuration(double seconds) {
    // Non-finite and oversized values count as 0. For 3661.6 the rounded 3662 splits into 1 hour,
    // 1 minute and 2 seconds: "01:01:02".
    std::int64_t t = roundedToInteger(seconds).value_or(0);
    if (t < 0) {
        t = 0;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(t / 3600),
                  static_cast<long long>((t % 3600) / 60), static_cast<long long>(t % 60));
    return text;
}

std::string fourCCString(std::uint32_t code) {
    std::string text;
    // Starts with the top byte, so 0x61766331 reads "avc1". The result has four characters for any
    // code.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>((code >> shift) & 0xFF);
        text += (byte >= 32 && byte <= 126) ? static_cast<char>(byte) : '?';
    }
    return text;
}

std::optional<std::uint32_t> printableFourCC(std::uint32_t fileOrderTag) {
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
        // The lowest byte comes first in the file and ends up highest in the result: 0x31637661
        // turns into 0x61766331, the order fourCCString expects. One unprintable byte rejects the
        // whole tag.
        const auto byte = static_cast<unsigned char>((fileOrderTag >> (8 * i)) & 0xFF);
        if (byte < 32 || byte > 126) {
            return std::nullopt;
        }
        code = (code << 8) | byte;
    }
    return code;
}

std::string codecLabel(std::uint32_t code) {
    const std::string text = fourCCString(code);
    static const std::array<std::pair<std::string_view, std::string_view>, 10> fixed{{
        {"apch", "Apple ProRes 422 HQ"},
        {"apcn", "Apple ProRes 422"},
        {"apcs", "Apple ProRes 422 LT"},
        {"apco", "Apple ProRes 422 Proxy"},
        {"ap4h", "Apple ProRes 4444"},
        {"ap4x", "Apple ProRes 4444 XQ"},
        {"mjpg", "Motion JPEG"},
        {"jpeg", "JPEG"},
        {"cfhd", "CineForm"},
        {"????", "Unknown"},
    }};
    if (text == "avc1") {
        return "H.264 / AVC (" + text + ")";
    }
    if (text == "hvc1" || text == "hev1") {
        return "H.265 / HEVC (" + text + ")";
    }
    if (text == "dvh1" || text == "dvhe") {
        return "Dolby Vision / HEVC (" + text + ")";
    }
    for (const auto& [key, label] : fixed) {
        if (text == key) {
            return std::string(label);
        }
    }
    // A code without an entry is shown as its own four characters in capitals.
    return upperAscii(text);
}

} // namespace brimvale
