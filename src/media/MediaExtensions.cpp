/*
 * Holds the fixed lists of file extensions by which the report, the source preview and the catalog
 * sort files into video, audio and pictures. A caller takes the extension from a path and asks a
 * set whether it contains it. Each list is built on first use and lives until the program ends, so
 * the returned references stay valid.
 */
#include "media/MediaExtensions.h"

#include "media/MediaText.h"

#include <algorithm>

namespace brimvale {

std::string extensionOf(const std::filesystem::path& file) {
    const std::string extension = file.extension().string();
    // "clip.MOV" gives "MOV" with its case kept, since contains does the lowering. A name ending
    // in a bare dot has the extension "." and gives an empty text.
    return extension.size() > 1 ? extension.substr(1) : std::string();
}

bool ExtensionSet::contains(std::string_view extension) const {
    // Only the query is lowered, so an entry written with capitals in a list would never match.
    const std::string lower = lowerAscii(extension);
    return std::find(members_.begin(), members_.end(), lower) != members_.end();
}

const ExtensionSet& reportVideoExtensions() {
    static const ExtensionSet set{"mxf",  "mov", "mp4", "m4v", "mts", "m2ts",
                                  "braw", "r3d", "ari", "crm", "mkv", "avi"};
    return set;
}
const ExtensionSet& reportAudioExtensions() {
    static const ExtensionSet set{"wav", "bwf", "mp3", "aif", "aiff", "flac", "caf"};
    return set;
}
const ExtensionSet& reportStillExtensions() {
    static const ExtensionSet set{"jpg",  "jpeg", "jpe", "heic", "heif", "png", "tif", "tiff", "bmp", "gif",
                                  "webp", "jp2",  "cr2", "cr3",  "nef",  "arw", "orf", "rw2",  "raf", "dng"};
    return set;
}

const ExtensionSet& sourcePreviewVideoExtensions() {
    // The preview and catalog lists are separate even where their entries agree; a change to one
    // does not reach the other.
    static const ExtensionSet set{"mxf", "mp4", "mov", "m4v", "mts", "m2ts", "crm"};
    return set;
}
const ExtensionSet& sourcePreviewAudioExtensions() {
    static const ExtensionSet set{"wav", "bwf", "mp3", "aif", "aiff", "flac", "caf"};
    return set;
}
const ExtensionSet& sourcePreviewPhotoExtensions() {
    static const ExtensionSet set{"jpg", "jpeg", "jpe", "heic", "heif", "png", "tif", "tiff", "dng",
                                  "cr2", "cr3",  "nef", "nrw",  "arw",  "srf", "sr2", "raf",  "rw2",
                                  "orf", "rwl",  "pef", "3fr",  "fff",  "iiq", "mos", "mrw",  "x3f"};
    return set;
}

const ExtensionSet& catalogVideoExtensions() {
    static const ExtensionSet set{"mxf", "mp4", "mov", "m4v", "mts", "m2ts", "crm"};
    return set;
}
const ExtensionSet& catalogAudioExtensions() {
    static const ExtensionSet set{"wav", "bwf", "mp3", "aif", "aiff", "flac", "caf"};
    return set;
}
const ExtensionSet& catalogPhotoExtensions() {
    // Takes in crw, ori and ptx, which the preview's photo list does not have.
    static const ExtensionSet set{"jpg", "jpeg", "jpe", "heic", "heif", "png", "tif", "tiff", "dng", "cr2",
                                  "cr3", "crw",  "nef", "nrw",  "arw",  "srf", "sr2", "raf",  "rw2", "orf",
                                  "ori", "rwl",  "pef", "ptx",  "3fr",  "fff", "iiq", "mos",  "mrw", "x3f"};
    return set;
}

} // namespace brimvale
