#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace brimvale::platform {

// The name a path shows in texts: trailing separators ignored, "/" for the root. Unlike
// path::filename(), "/media/CARD/" gives "CARD".
inline std::string lastPathComponent(const std::filesystem::path& path) {
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    if (text == "/") {
        return text;
    }
    const auto slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// The code point of a bidirectional formatting character encoded at `at` (U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069), or 0.
inline unsigned bidiControlAt(std::string_view text, std::size_t at) {
    if (at + 2 >= text.size() || static_cast<unsigned char>(text[at]) != 0xE2) {
        return 0;
    }
    const auto second = static_cast<unsigned char>(text[at + 1]);
    const auto third = static_cast<unsigned char>(text[at + 2]);
    const unsigned codePoint = 0x2000u + ((second & 0x3Fu) << 6) + (third & 0x3Fu);
    if ((third & 0xC0) != 0x80 || (second != 0x80 && second != 0x81)) {
        return 0;
    }
    const bool control = codePoint == 0x200E || codePoint == 0x200F ||
                         (codePoint >= 0x202A && codePoint <= 0x202E) ||
                         (codePoint >= 0x2066 && codePoint <= 0x2069);
    return control ? codePoint : 0;
}

// A name or path as user-facing texts show it: a name may hold a line feed or carriage return, which
// shown raw would break or forge lines, or a bidirectional control, which would show its characters in
// another order than stored ("spoof\u202Evom.exe" read as "spoofexe.mov"); these appear escaped ("\n",
// "\r", "\x1B", "\u202E"). Tabs and every other byte (including bytes that are not UTF-8) pass unchanged.
inline std::string displayedName(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            char buffer[5];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(byte));
            out += buffer;
        } else if (const unsigned bidi = bidiControlAt(text, at)) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", bidi);
            out += buffer;
            at += 2;
        } else {
            out += text[at];
        }
    }
    return out;
}

// The longest start of `text` of at most `maxBytes` bytes that does not end inside a UTF-8 character
// (exFAT refuses a name holding half a character). Bytes that are not UTF-8 count as characters.
inline std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    std::size_t cut = maxBytes;
    // Step back over continuation bytes to the lead byte of the character that would be cut...
    std::size_t lead = cut;
    while (lead > 0 && cut - lead < 3 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) {
        --lead;
    }
    if (lead != cut) {
        const auto byte = static_cast<unsigned char>(text[lead]);
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        // ...and cut before it unless it is a stray continuation byte of no character.
        if (byte >= 0xC0 && lead + length > cut) {
            cut = lead;
        }
    }
    return text.substr(0, cut);
}

} // namespace brimvale::platform

namespace brimvale {
using platform::displayedName;
using platform::lastPathComponent;
using platform::utf8Prefix;
} // namespace brimvale
