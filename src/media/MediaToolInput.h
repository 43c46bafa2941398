#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale {

// Container formats cameras and recorders write, plus single still images. Anything else (an HLS
// playlist named like a clip, a concat list) is refused before it can make a tool read other files.
inline constexpr std::string_view mediaFormatWhitelist =
    "mov,mp4,m4a,3gp,3g2,mj2,mxf,mpegts,avi,matroska,webm,wav,w64,aiff,mp3,flac,caf,image2";

// Single images: they get "-pattern_type none" so "shot%d.jpg" names only itself.
enum class MediaInputKind { container, image };

// The path as given to ffmpeg or ffprobe: absolute, so it never begins with "-" and never reads as a
// protocol or option.
std::string mediaToolPath(const std::filesystem::path& file);

// Still images by extension (any letter case), as the tools' image reader sees them.
MediaInputKind mediaInputKindOf(const std::filesystem::path& file);

// Input arguments that keep ffmpeg and ffprobe to one local file of a known format:
// "-protocol_whitelist file -format_whitelist <formats> [-pattern_type none] -i <path>".
std::vector<std::string> localInputArguments(const std::filesystem::path& file);

// The file a tool or an in-process open may read for `file`: the file itself when it is a regular file,
// or, for a symbolic link, its final target when that is a regular file beneath `scope` (the folder being
// reported or catalogued). Nothing for FIFOs, devices, folders, dangling links and links leaving `scope`.
// The type is checked on a descriptor opened without blocking, so a FIFO never holds the caller.
std::optional<std::filesystem::path> admitMediaInput(const std::filesystem::path& file,
                                                     const std::filesystem::path& scope);

// admitMediaInput with the file's own folder as the scope.
std::optional<std::filesystem::path> admitMediaInput(const std::filesystem::path& file);

// A regular file at `path` (links followed), checked on a descriptor opened without blocking.
bool isRegularFileWithoutBlocking(const std::filesystem::path& path);

} // namespace brimvale
