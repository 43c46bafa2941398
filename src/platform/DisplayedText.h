#pragma once

#include "platform/PathText.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace brimvale::platform {

// A text a person reads, made of our own words and names: escaped as displayedName, except that its line
// feeds stay line breaks (names in it are escaped whole already, so each line feed left is one of ours).
inline std::string displayedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        out += displayedName(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return out;
        }
        out += '\n';
        start = end + 1;
    }
}

// The last component of a path as a text shows it.
inline std::string displayedLastPathComponent(const std::filesystem::path& path) {
    return displayedName(lastPathComponent(path));
}

} // namespace brimvale::platform

namespace brimvale {
using platform::displayedLastPathComponent;
using platform::displayedText;
} // namespace brimvale
