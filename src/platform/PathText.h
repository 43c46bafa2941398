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

// A name or path as user-facing texts show it: a name may hold a line feed or carriage return, which
// shown raw would break or forge lines, so control bytes appear escaped ("\n", "\r", "\x1B"). Tabs
// and every other byte (including bytes that are not UTF-8) pass unchanged.
inline std::string displayedName(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            char buffer[5];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(byte));
            out += buffer;
        } else {
            out += c;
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
