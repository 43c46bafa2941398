/*
 * Turns a file path into a clip record in two stages. The placeholder stage uses the path and a
 * file-attribute read; the enrichment stage starts from that placeholder and merges in the media
 * probe, the stream inspection, the photo metadata and the XML sidecar. Missing values stay empty
 * optionals throughout, so merging comes down to choosing which source is asked first for each
 * field.
 */
#include "preview/CameraCardClip.h"

#include "media/MediaExtensions.h"
#include "media/MediaText.h"
#include "media/MediaToolInput.h"
#include "media/PhotoMetadata.h"
#include "media/SidecarLookup.h"
#include "media/XMLClipMetadataParser.h"
#include "media/XmlEvents.h"

#include <climits>
#include <map>
#include <sys/stat.h>
#include <thread>

namespace brimvale {

namespace {

// The extension from the path library includes its dot: "A001.MXF" gives "MXF", while a name
// without an extension gives an empty string.
std::string extensionWithoutDot(const std::filesystem::path& file) {
    const std::string extension = file.extension().string();
    return extension.empty() ? extension : extension.substr(1);
}

std::string withoutTrailingSeparators(std::string text) {
    // Stops at one character so that the root folder stays "/".
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

std::optional<std::string> valueOf(const std::map<std::string, std::string>& values, const char* key) {
    const auto it = values.find(key);
    return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// The sidecar's keys; empty when it is missing, unreadable or malformed.
std::map<std::string, std::string> sidecarValues(const std::filesystem::path& file,
                                                 const std::filesystem::path& source) {
    // Each step runs only if the one before it succeeded, so a failure anywhere falls through to
    // the empty map.
    const auto sidecar = sidecarPath(file, {"XML"});
    const auto readable = sidecar ? admitMediaInput(*sidecar, source) : std::nullopt;
    const auto document = readable ? readSidecarDocument(*readable) : std::nullopt;
    auto values = document ? readXMLClipMetadata(*document) : std::nullopt;
    return values ? std::move(*values) : std::map<std::string, std::string>{};
}

template <typename T>
std::optional<T> firstOf(const std::optional<T>& first, const std::optional<T>& second) {
    return first ? first : second;
}

} // namespace

SourcePreviewMediaKind catalogMediaKind(const std::filesystem::path& file) {
    const std::string extension = extensionWithoutDot(file);
    // The order matters only for an extension in both sets, which counts as audio. One in neither
    // set counts as video.
    if (catalogAudioExtensions().contains(extension)) {
        return SourcePreviewMediaKind::audio;
    }
    if (catalogPhotoExtensions().contains(extension)) {
        return SourcePreviewMediaKind::photo;
    }
    return SourcePreviewMediaKind::video;
}

std::string relativePathBelow(const std::filesystem::path& file, const std::filesystem::path& source) {
    const std::string path = file.native();
    std::string prefix = withoutTrailingSeparators(source.native());
    // The closing slash makes the match end at a folder boundary: with source "/cards/A", the file
    // "/cards/A/DCIM/1.MOV" becomes "DCIM/1.MOV", while "/cards/AB/1.MOV" keeps its whole path.
    // The root already ends in a slash and must not get a second one.
    if (prefix != "/") {
        prefix += '/';
    }
    // Only the leading source folder goes: a folder of the same name deeper down is part of the path.
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0
               ? path.substr(prefix.size())
               : path;
}

CameraCardClip makePlaceholderClip(const std::filesystem::path& file, const std::filesystem::path& source) {
    CameraCardClip clip;
    clip.id = file.native();
    clip.fileURL = file;
    clip.mediaKind = catalogMediaKind(file);
    clip.relativePath = relativePathBelow(file, source);
    clip.fileName = file.filename().native();
    // stat never opens the file, so a FIFO cannot hold it.
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0) {
        clip.fileSize = static_cast<std::int64_t>(info.st_size);
    }
    clip.formatText = upperAscii(extensionWithoutDot(file));
    return clip;
}

CameraCardClip enrichClip(const std::filesystem::path& file, const std::filesystem::path& source,
                          const MediaProbeOptions& options) {
    CameraCardClip clip = makePlaceholderClip(file, source);
    MediaProbeOptions scoped = options;
    scoped.scope = source;
    // The stream inspection needs nothing the probe finds, and each mostly waits on its own ffprobe: they
    // run at once.
    decltype(clip.inspection) inspection;
    // The thread writes into a local declared before it. Should a later step throw, the jthread is
    // destroyed first and joins, so the thread never writes to a variable that is gone.
    std::jthread inspecting([&] { inspection = inspectMediaFileWithFFprobe(file, source, scoped.probe); });
    const MediaProbeResult probe = probeMediaMetadata(file, clip.mediaKind, scoped);
    const PhotoMetadataResult photo = clip.mediaKind == SourcePreviewMediaKind::photo
                                          ? readPhotoMetadata(file, source)
                                          : PhotoMetadataResult{};
    const auto sidecar = sidecarValues(file, source);
    // The result may be read only after this join; before it the other thread could still be
    // writing.
    inspecting.join();
    clip.inspection = std::move(inspection);

    std::optional<double> sidecarDuration;
    if (const auto text = valueOf(sidecar, "durationSeconds")) {
        sidecarDuration = parseDecimal(*text);
    }
    std::optional<int> sidecarChannels;
    if (const auto text = valueOf(sidecar, "audioChannels")) {
        // The range is checked before the cast, so a count too large for an int is treated as
        // absent instead of being changed by the narrowing.
        if (const auto count = parseInteger(*text); count && *count >= INT_MIN && *count <= INT_MAX) {
            sidecarChannels = static_cast<int>(*count);
        }
    }

    // For duration and channel count the probe of the media itself wins, and the sidecar only
    // fills a gap. The camera fields further down go the other way: the sidecar first, then the
    // photo metadata.
    clip.duration = firstOf(probe.duration, sidecarDuration);
    clip.frameRate = probe.frameRate;
    if (probe.timecode) {
        clip.startTimecode = probe.timecode->start;
        clip.endTimecode = probe.timecode->end;
    }
    clip.formatText = probe.formatText.value_or("");
    // The sidecar's format is taken only when the probe found nothing better than the extension:
    // for "A001.MXF" a probed "mxf" is replaced, but a more detailed text stays.
    if (const auto sidecarFormat = valueOf(sidecar, "formatText");
        sidecarFormat && equalsIgnoringCase(clip.formatText, extensionWithoutDot(file))) {
        clip.formatText = *sidecarFormat;
    }
    clip.resolutionText = firstOf(probe.resolutionText, photo.resolutionText);
    clip.audioChannels = firstOf(probe.audioChannels, sidecarChannels);
    clip.sampleRate = probe.sampleRate;
    clip.bitDepth = probe.bitDepth;
    clip.cameraModel = firstOf(valueOf(sidecar, "cameraModel"), photo.cameraModel);
    clip.lensModel = firstOf(valueOf(sidecar, "lensModel"), photo.lensModel);
    clip.focalLength = firstOf(valueOf(sidecar, "focalLength"), photo.focalLength);
    clip.aperture = firstOf(valueOf(sidecar, "aperture"), photo.aperture);
    clip.shutter = firstOf(valueOf(sidecar, "shutter"), photo.shutter);
    clip.iso = firstOf(valueOf(sidecar, "iso"), photo.iso);
    clip.whiteBalance = firstOf(valueOf(sidecar, "whiteBalance"), photo.whiteBalance);
    return clip;
}

} // namespace brimvale
