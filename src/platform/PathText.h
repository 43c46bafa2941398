#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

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

// The code point of a character that would change how the text around it reads, encoded at `at`, and
// its length in bytes; {0, 0} for any other. These are the C1 controls (U+0080 to U+009F), the line and
// paragraph separators U+2028 and U+2029, the invisible U+200B and the bidirectional formatting
// characters U+061C, U+200E, U+200F, U+202A to U+202E and U+2066 to U+2069.
inline std::pair<unsigned, std::size_t> hiddenCharacterAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t offset) {
        return static_cast<unsigned>(static_cast<unsigned char>(text[at + offset]));
    };
    const auto continuation = [&](std::size_t offset) {
        return (byte(offset) & 0xC0U) == 0x80U;
    };
    if (at + 1 < text.size() && (byte(0) & 0xE0U) == 0xC0U && continuation(1)) {
        const unsigned codePoint = ((byte(0) & 0x1FU) << 6) | (byte(1) & 0x3FU);
        const bool hidden = (codePoint >= 0x80 && codePoint <= 0x9F) || codePoint == 0x061C;
        return hidden ? std::pair{codePoint, std::size_t{2}} : std::pair{0U, std::size_t{0}};
    }
    if (at + 2 < text.size() && (byte(0) & 0xF0U) == 0xE0U && continuation(1) && continuation(2)) {
        const unsigned codePoint = ((byte(0) & 0x0FU) << 12) | ((byte(1) & 0x3FU) << 6) | (byte(2) & 0x3FU);
        const bool hidden = codePoint == 0x200B || codePoint == 0x200E || codePoint == 0x200F ||
                            codePoint == 0x2028 || codePoint == 0x2029 ||
                            (codePoint >= 0x202A && codePoint <= 0x202E) ||
                            (codePoint >= 0x2066 && codePoint <= 0x2069);
        return hidden ? std::pair{codePoint, std::size_t{3}} : std::pair{0U, std::size_t{0}};
    }
    return {0, 0};
}

// A name or path as every view shows it (reports, main window, preview window): each character that
// would break or forge lines, hide itself or show the characters around it in another order than stored
// ("spoof\u202Evom.exe" read as "spoofexe.mov") appears escaped: "\n", "\r", "\t", "\x1B" for the other
// controls and DEL, "\u202E" for the characters of hiddenCharacterAt. Every other byte, including bytes
// that are not UTF-8, passes unchanged.
inline std::string displayedName(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char buffer[5];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(byte));
            out += buffer;
        } else if (const auto [codePoint, length] = hiddenCharacterAt(text, at); length > 0) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", codePoint);
            out += buffer;
            at += length - 1;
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
