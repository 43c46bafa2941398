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

// The code point of a character that would change how the text around it reads or hide itself, encoded
// at `at`, and its length in bytes; {0, 0} for any other. These are, by their Unicode properties, the C1
// controls, the line and paragraph separators, every format character (Cf) and every default-ignorable
// code point, except those that join the visible characters around them: the zero-width joiner and
// non-joiner, the variation selectors, and tag characters that follow U+1F3F4 (a subdivision flag).
std::pair<unsigned, std::size_t> hiddenCharacterAt(std::string_view text, std::size_t at);

// A name or path as every view shows it (reports, main window, preview window): each character that
// would break or forge lines, hide itself or show the characters around it in another order than stored
// ("spoof\u202Evom.exe" read as "spoofexe.mov") appears escaped: "\n", "\r", "\t", "\x1B" for the other
// controls and DEL, "\u202E" (or "\uE0041") for the characters of hiddenCharacterAt. Every other byte,
// including bytes that are not UTF-8, passes unchanged.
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
