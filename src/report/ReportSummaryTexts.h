#pragma once

#include "media/ClipReportRows.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace brimvale {

// The guess of a card's camera layout.
struct CameraStructureDetection {
    std::string label;
    // "High confidence", "Medium confidence", "Low confidence" or "Best effort".
    std::string confidence;

    bool operator==(const CameraStructureDetection&) const = default;
};

// "<name> (<format>, <capacity>)": the filesystem label, else the mount point's name; "Unknown volume"
// when no mounted volume holds the path.
std::string volumeDescription(const std::filesystem::path& path);

// How the media durations of a summary are read: bounded and stoppable.
struct MediaDurationOptions {
    // A link is followed only to a file beneath this folder.
    std::filesystem::path scope;
    std::chrono::milliseconds budget{10000};
    std::function<bool()> shouldStop;
};

// "3 video, 1 audio, 0 image, 2 other", with ", media duration HH:MM:SS" when durations are included and
// add up to more than 0.
std::string mediaSummary(const std::vector<DestinationFileRow>& rows, bool includeDuration,
                         const MediaDurationOptions& options = {});

std::vector<std::string> reportWarnings(const std::vector<DestinationFileRow>& rows,
                                        const std::vector<PDFFileReportRow>& reportRows,
                                        std::int64_t skippedMissingFileCount, bool retrieveCameraMetadata);

CameraStructureDetection detectCameraStructure(const std::filesystem::path& sourceRoot,
                                               const std::vector<DestinationFileRow>& destinationRows);

} // namespace brimvale
