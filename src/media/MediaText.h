#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brimvale {

// The placeholder of a text no source supplied.
inline constexpr std::string_view placeholderText = "\xE2\x80\x94";
// The ellipsis that ends a status under way.
inline constexpr std::string_view statusEllipsis = "\xE2\x80\xA6";
// The separator of joined metadata texts: blank, bullet, blank.
inline constexpr std::string_view bulletSeparator = " \xE2\x80\xA2 ";

// Longest metadata value read from a file that is shown as a text: a longer one is no frame rate, codec,
// size or lens name, and is left out before any layout sees it.
inline constexpr std::size_t maximumMetadataTextBytes = 256;

// The whole text as a decimal number (an optional sign, no surrounding blanks), or nothing.
std::optional<double> parseDecimal(std::string_view text);
// The whole text as a decimal integer with an optional sign that fits 64 bits, or nothing.
std::optional<std::int64_t> parseInteger(std::string_view text);

// "a/b" as a / b when both are numbers and b is not 0; otherwise the whole text as a number.
std::optional<double> parseRational(std::string_view text);

// Rounded to hundredths: "25 fps", "29.97 fps", "30 fps" for 29.999.
std::string formatFrameRate(double fps);
// Rounded to whole seconds: "01:00:00"; hours are not limited; negative counts as 0.
std::string formatClipDuration(double seconds);

// The four bytes from the most significant down, "?" for bytes outside 32..126.
std::string fourCCString(std::uint32_t code);
// A code read from a file in byte order, when all four bytes are printable.
std::optional<std::uint32_t> printableFourCC(std::uint32_t fileOrderTag);
// A readable codec name for a four-character code: "H.264 / AVC (avc1)", "Apple ProRes 422 HQ", ...
std::string codecLabel(std::uint32_t code);

// Trimmed of ASCII white space and line breaks at both ends.
std::string_view trimmed(std::string_view text);
std::string lowerAscii(std::string_view text);
std::string upperAscii(std::string_view text);
// Case-insensitive (ASCII) equality and containment.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool containsIgnoringCase(std::string_view haystack, std::string_view needle);

// Half away from zero to an integer, when the result fits 64 bits.
std::optional<std::int64_t> roundedToInteger(double value);

} // namespace brimvale
