#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace brimvale {

// The companion of a media file: for each extension in order, "<base>.<EXT>" then "<base>.<ext>" beside
// it; then one pass over the folder's listing for an entry whose base name and extension match ignoring
// case. Only a file named after the clip is its companion: another clip's sidecar in the same folder is
// never taken.
std::optional<std::filesystem::path> sidecarPath(const std::filesystem::path& mediaFile,
                                                 const std::vector<std::string_view>& extensions);

// The XML sidecar of a clip for the delivery report: the one named after it as sidecarPath finds it;
// otherwise the first XML file whose name begins with the clip's base name (camera layouts add a suffix,
// "A001C001_META.XML", "C0001M01.XML"); otherwise the first XML file of the listing whatever its name
// (a card's "INDEXFILE.xml", or "AA0001.XML" beside the parts "AA000101.MXF" and "AA000102.MXF").
std::optional<std::filesystem::path> clipXmlSidecarPath(const std::filesystem::path& clip);

// The names of a folder's entries in the order the file system lists them, hidden ones included; nothing
// when the folder cannot be listed.
std::optional<std::vector<std::filesystem::path>> listFolderNames(const std::filesystem::path& folder);

} // namespace brimvale
