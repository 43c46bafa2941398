#pragma once

#include "engine/SourcePreviewMediaKind.h"
#include "media/MediaProbe.h"
#include "media/StreamInspection.h"

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace brimvale {

// One previewable file of a source with what its probes found. Only `thumbnail` changes after it is made.
struct CameraCardClip {
    // The file's full path: the clip's identity everywhere.
    std::string id;
    std::filesystem::path fileURL;
    SourcePreviewMediaKind mediaKind = SourcePreviewMediaKind::video;
    // "/"-separated below the source folder.
    std::string relativePath;
    std::string fileName;
    std::int64_t fileSize = 0;
    std::optional<double> duration;
    std::optional<double> frameRate;
    std::optional<std::string> startTimecode;
    std::optional<std::string> endTimecode;
    // The upper-cased extension until the file is probed.
    std::string formatText;
    std::optional<std::string> resolutionText;
    std::optional<int> audioChannels;
    std::optional<double> sampleRate;
    std::optional<int> bitDepth;
    std::optional<MediaInspection> inspection;
    std::optional<std::string> cameraModel;
    std::optional<std::string> lensModel;
    std::optional<std::string> focalLength;
    std::optional<std::string> aperture;
    std::optional<std::string> shutter;
    std::optional<std::string> iso;
    std::optional<std::string> whiteBalance;
    // Null until one is made.
    QImage thumbnail;

    bool operator==(const CameraCardClip&) const = default;
};

// Audio, else photo, else video, by the lower-cased extension.
SourcePreviewMediaKind catalogMediaKind(const std::filesystem::path& file);

// The file's path below the source folder: the source's path and "/" removed from the front once. A file
// outside the source keeps its whole path.
std::string relativePathBelow(const std::filesystem::path& file, const std::filesystem::path& source);

// The record of a listed file before it is probed: identity, kind, names, size (0 when unreadable) and
// the upper-cased extension as its format.
CameraCardClip makePlaceholderClip(const std::filesystem::path& file, const std::filesystem::path& source);

// The placeholder filled from the probe, the photo metadata, the stream inspection and the XML sidecar.
// Sources that fail leave their fields absent. The probes read only beneath `source`.
CameraCardClip enrichClip(const std::filesystem::path& file, const std::filesystem::path& source,
                          const MediaProbeOptions& options);

} // namespace brimvale
