/*
 * Turns mount table text into entries and answers two questions from them: which mount holds a
 * path, and which folders an overlay stacks. readMountTable loads the file and passes its text to
 * parseMountInfo, which hands each line to parseLine. A line is split at spaces first and its text
 * fields are decoded afterwards, so an escaped space cannot split a mount point. findMountFor and
 * overlayLayers work on finished entries alone.
 */
#include "platform/MountTable.h"

#include <charconv>
#include <fstream>
#include <iterator>

namespace brimvale::platform {

namespace {

bool isOctal(char c) {
    return c >= '0' && c <= '7';
}

// The kernel writes space, tab, line feed and backslash as three-digit octal escapes.
std::string decodeEscapes(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs three octal digits after the backslash; anything shorter is kept as it stands.
        // "\040" gives (0 << 6) | (4 << 3) | 0 = 32, a space.
        if (text[i] == '\\' && i + 3 < text.size() && isOctal(text[i + 1]) && isOctal(text[i + 2]) &&
            isOctal(text[i + 3])) {
            result.push_back(static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) |
                                               (text[i + 3] - '0')));
            i += 3;
        } else {
            result.push_back(text[i]);
        }
    }
    return result;
}

std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        const std::size_t end = line.find(' ', start);
        const std::size_t stop = end == std::string_view::npos ? line.size() : end;
        if (stop > start) {
            fields.push_back(line.substr(start, stop - start));
        }
        start = stop + 1;
    }
    return fields;
}

template <typename Number> bool parseNumber(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text, so "12a" is refused although from_chars reads 12 from
    // it.
    return error == std::errc() && end == text.data() + text.size();
}

std::optional<MountEntry> parseLine(std::string_view line) {
    const std::vector<std::string_view> fields = fieldsOf(line);
    // The "-" is looked for from field 6 on and two fields must follow it, so fewer than nine can
    // never be complete.
    if (fields.size() < 9) {
        return std::nullopt;
    }
    MountEntry entry;
    if (!parseNumber(fields[0], entry.mountId)) {
        return std::nullopt;
    }
    const std::string_view device = fields[2];
    const std::size_t colon = device.find(':');
    if (colon == std::string_view::npos || !parseNumber(device.substr(0, colon), entry.major) ||
        !parseNumber(device.substr(colon + 1), entry.minor)) {
        return std::nullopt;
    }
    entry.mountPoint = decodeEscapes(fields[4]);
    entry.options = decodeEscapes(fields[5]);
    // The number of fields before the "-" varies, so what follows is found relative to it: with
    // one such field the "-" is at 7 and the type at 8.
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") {
        ++separator;
    }
    // Also catches a line without "-", where the search stops at fields.size().
    if (separator + 2 >= fields.size()) {
        return std::nullopt;
    }
    entry.fsType = decodeEscapes(fields[separator + 1]);
    entry.source = decodeEscapes(fields[separator + 2]);
    if (separator + 3 < fields.size()) {
        entry.superOptions = decodeEscapes(fields[separator + 3]);
    }
    return entry;
}

bool isPrefixAtComponentBoundary(const std::string& mountPoint, const std::string& path) {
    // The root needs its own case: in "/mnt" the character after the prefix "/" is "m", which the
    // boundary test below would refuse. That test lets "/mnt/a" hold "/mnt/a/b" but not "/mnt/ab".
    if (mountPoint == "/") {
        return !path.empty() && path.front() == '/';
    }
    if (path.size() < mountPoint.size() || path.compare(0, mountPoint.size(), mountPoint) != 0) {
        return false;
    }
    return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

} // namespace

std::vector<MountEntry> parseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (auto entry = parseLine(text.substr(start, end - start))) {
            entries.push_back(std::move(*entry));
        }
        start = end + 1;
    }
    return entries;
}

std::vector<MountEntry> readMountTable(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return {};
    }
    const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    return parseMountInfo(text);
}

std::optional<MountEntry> findMountFor(const std::vector<MountEntry>& mounts,
                                       const std::filesystem::path& absolutePath) {
    std::string path = absolutePath.lexically_normal().native();
    // Normalizing keeps a trailing slash, and with it "/mnt/a/" would be compared as something
    // longer than the mount point "/mnt/a".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const MountEntry* best = nullptr;
    std::size_t bestLength = 0;
    for (const auto& mount : mounts) {
        std::string point = mount.mountPoint.native();
        while (point.size() > 1 && point.back() == '/') {
            point.pop_back();
        }
        if (isPrefixAtComponentBoundary(point, path) && (!best || point.size() >= bestLength)) {
            best = &mount;
            bestLength = point.size();
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return *best;
}

OverlayLayers overlayLayers(const MountEntry& mount) {
    OverlayLayers layers;
    if (mount.fsType != "overlay") {
        return layers;
    }
    // Options are split at commas and lower folders at colons, but for those escaped by a backslash;
    // the escapes are kept until the folders are taken out.
    const auto split = [](std::string_view text, char separator, bool unescape) {
        // Starts with one empty part, so the result is never empty and front() below is valid even
        // for empty text.
        std::vector<std::string> parts(1);
        for (std::size_t index = 0; index < text.size(); ++index) {
            if (text[index] == '\\' && index + 1 < text.size()) {
                if (!unescape) {
                    parts.back().push_back(text[index]);
                }
                parts.back().push_back(text[++index]);
            } else if (text[index] == separator) {
                parts.emplace_back();
            } else {
                parts.back().push_back(text[index]);
            }
        }
        return parts;
    };
    // Backslashes must survive this first split, or the colon split could not tell an escaped
    // colon from a separator: "lowerdir=/a\:b:/c" stays whole here and then gives "/a:b" and "/c".
    for (const std::string& option : split(mount.superOptions, ',', false)) {
        if (option.starts_with("upperdir=")) {
            layers.upper =
                std::filesystem::path(split(std::string_view(option).substr(9), ',', true).front());
        } else if (option.starts_with("lowerdir=")) {
            for (const std::string& folder : split(std::string_view(option).substr(9), ':', true)) {
                if (!folder.empty()) {
                    layers.lower.emplace_back(folder);
                }
            }
        }
    }
    return layers;
}

} // namespace brimvale::platform
