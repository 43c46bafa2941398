#pragma once

#include <filesystem>
#include <string>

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

} // namespace brimvale::platform

namespace brimvale {
using platform::lastPathComponent;
} // namespace brimvale
