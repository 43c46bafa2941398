#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace brimvale {

// The display texts of a photo's embedded metadata.
struct PhotoMetadataResult {
    // "6000x4000".
    std::optional<std::string> resolutionText;
    std::optional<std::string> cameraModel;
    // As stored, not trimmed.
    std::optional<std::string> lensModel;
    // "35 mm".
    std::optional<std::string> focalLength;
    // "f/2.8".
    std::optional<std::string> aperture;
    // "1/250", "2.50s".
    std::optional<std::string> shutter;
    // "ISO 800".
    std::optional<std::string> iso;
    // "Auto", "Manual" or the maker's own text.
    std::optional<std::string> whiteBalance;

    bool operator==(const PhotoMetadataResult&) const = default;
};

// Read with exiv2 (HEIC and CR3 included); the pixel size of HEIC from libheif, RAW sizes from Exif when
// the format states none. Every field absent when the file is not a regular file beneath `scope` (links
// followed only there) or cannot be read.
PhotoMetadataResult readPhotoMetadata(const std::filesystem::path& file, const std::filesystem::path& scope);

// Turns on exiv2's reading of CR3 and HEIC and mutes its messages; once per process, from any thread.
void prepareExiv2();

// Make and model as one text: the model alone when it already names the make.
std::optional<std::string> combinedCameraModel(const std::optional<std::string>& make,
                                               const std::optional<std::string>& model);
// "1/250" below a second, "2.50s" from a second up.
std::string shutterText(double seconds);

} // namespace brimvale
