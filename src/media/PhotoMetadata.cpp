/*
 * Turns a photo's embedded metadata into display texts. The path is admitted first, then exiv2 is
 * prepared and opens the file, and the camera and exposure texts are derived from Exif keys; a
 * missing key leaves its field empty without disturbing the others. The pixel size travels
 * separately as two numbers, because later steps may replace it: exiv2's own figure, then Exif,
 * then libheif for HEIC and HEIF. It becomes text only at the end.
 */
#include "media/PhotoMetadata.h"

#include "media/MediaText.h"
#include "media/MediaToolInput.h"

#include <QString>
#include <cmath>
#include <cstdio>
#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>
#include <memory>
#include <mutex>

namespace brimvale {

namespace {

// The format must take exactly one double. Output beyond 63 characters is cut.
std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The pointer refers into the Exif container and is valid only while that lives unchanged.
const Exiv2::Exifdatum* find(const Exiv2::ExifData& exif, const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? nullptr : &*it;
}

std::optional<std::string> textOf(const Exiv2::ExifData& exif, const char* key) {
    const auto* datum = find(exif, key);
    // A value of another type counts as absent rather than being turned into text.
    if (!datum || datum->typeId() != Exiv2::asciiString) {
        return std::nullopt;
    }
    std::string text = datum->toString();
    // Exif text is stored with a closing NUL, which could otherwise end up in the display text.
    while (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    return text;
}

bool isNumber(const Exiv2::Exifdatum& datum) {
    switch (datum.typeId()) {
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::unsignedRational:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
    case Exiv2::signedRational:
    case Exiv2::tiffFloat:
    case Exiv2::tiffDouble:
        // numberOf reads component 0, so an empty value must not pass as a number.
        return datum.count() > 0;
    default:
        return false;
    }
}

std::optional<double> numberOf(const Exiv2::ExifData& exif, const char* key) {
    const auto* datum = find(exif, key);
    if (!datum || !isNumber(*datum)) {
        return std::nullopt;
    }
    const auto rational = datum->toRational(0);
    if (datum->typeId() == Exiv2::unsignedRational || datum->typeId() == Exiv2::signedRational) {
        // A zero denominator has no value to show, so the field stays absent. Otherwise 28/10
        // gives 2.8, shown as f/2.8.
        if (rational.second == 0) {
            return std::nullopt;
        }
        return static_cast<double>(rational.first) / rational.second;
    }
    return static_cast<double>(datum->toFloat(0));
}

std::optional<std::pair<long, long>> heifSize(const std::filesystem::path& file) {
    // Declared before the handle taken from it, so the handle is released first.
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                        &heif_context_free);
    if (!context || heif_context_read_from_file(context.get(), file.c_str(), nullptr).code != heif_error_Ok) {
        return std::nullopt;
    }
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok || !raw) {
        return std::nullopt;
    }
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(
        raw, &heif_image_handle_release);
    return std::pair<long, long>(heif_image_handle_get_width(handle.get()),
                                 heif_image_handle_get_height(handle.get()));
}

std::optional<std::string> sizeText(long width, long height) {
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    return std::to_string(width) + "x" + std::to_string(height);
}

PhotoMetadataResult fromExif(const Exiv2::ExifData& exif) {
    PhotoMetadataResult result;
    const auto trimmedText = [&](const char* key) -> std::optional<std::string> {
        auto text = textOf(exif, key);
        return text ? std::optional<std::string>(std::string(trimmed(*text))) : std::nullopt;
    };
    result.cameraModel = combinedCameraModel(trimmedText("Exif.Image.Make"), trimmedText("Exif.Image.Model"));
    result.lensModel = textOf(exif, "Exif.Photo.LensModel");
    if (const auto focal = numberOf(exif, "Exif.Photo.FocalLength")) {
        result.focalLength = formatted("%.0f mm", *focal);
    }
    if (const auto number = numberOf(exif, "Exif.Photo.FNumber")) {
        result.aperture = formatted("f/%.1f", *number);
    }
    if (const auto exposure = numberOf(exif, "Exif.Photo.ExposureTime")) {
        result.shutter = shutterText(*exposure);
    }
    if (const auto iso = numberOf(exif, "Exif.Photo.ISOSpeedRatings")) {
        result.iso = "ISO " + std::to_string(static_cast<long long>(*iso));
    }
    // Exif defines 0 as automatic white balance; any other number is shown as Manual. The maker's
    // own tag is consulted only when this one gives no number.
    if (const auto balance = numberOf(exif, "Exif.Photo.WhiteBalance")) {
        result.whiteBalance = static_cast<long long>(*balance) == 0 ? "Auto" : "Manual";
    } else if (const auto* canon = find(exif, "Exif.CanonSi.WhiteBalance")) {
        result.whiteBalance = canon->print(&exif);
    }
    return result;
}

} // namespace

void prepareExiv2() {
    static std::once_flag once;
    // Threads arriving during the first call wait here until it is done, so none goes on with
    // exiv2 half prepared.
    std::call_once(once, [] {
        // Its XMP toolkit must be set up once before photos are read on several threads.
        Exiv2::XmpParser::initialize();
        Exiv2::enableBMFF(true);
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

std::optional<std::string> combinedCameraModel(const std::optional<std::string>& make,
                                               const std::optional<std::string>& model) {
    const bool hasMake = make && !make->empty();
    const bool hasModel = model && !model->empty();
    if (!hasModel) {
        return hasMake ? make : std::nullopt;
    }
    if (!hasMake) {
        return model;
    }
    // Case is ignored: "Acme" and "ACME X1" give "ACME X1", while "Acme" and "X1" give "Acme X1".
    if (QString::fromStdString(*model).contains(QString::fromStdString(*make), Qt::CaseInsensitive)) {
        return model;
    }
    return *make + " " + *model;
}

std::string shutterText(double seconds) {
    // An exposure of 0.004 gives 1 / 0.004 = 250, so "1/250". Zero and negative values skip the
    // division and print as seconds, as does a fraction for which roundedToInteger gives no
    // denominator.
    if (seconds > 0 && seconds < 1) {
        const auto denominator = roundedToInteger(1 / seconds);
        return denominator ? "1/" + std::to_string(*denominator) : formatted("%.2fs", seconds);
    }
    return formatted("%.2fs", seconds);
}

PhotoMetadataResult readPhotoMetadata(const std::filesystem::path& file, const std::filesystem::path& scope) {
    const auto input = admitMediaInput(file, scope);
    if (!input) {
        return {};
    }
    // Must come before the open: exiv2 reads HEIC and CR3 only once BMFF support is switched on.
    prepareExiv2();
    PhotoMetadataResult result;
    long width = 0;
    long height = 0;
    try {
        auto image = Exiv2::ImageFactory::open(input->string());
        if (image.get()) {
            image->readMetadata();
            result = fromExif(image->exifData());
            width = image->pixelWidth();
            height = image->pixelHeight();
            if (width <= 0 || height <= 0) {
                // RAW files state their size only in Exif.
                const auto& exif = image->exifData();
                // A dimension missing from Exif becomes 0, for which sizeText gives no text.
                width = static_cast<long>(numberOf(exif, "Exif.Photo.PixelXDimension").value_or(0));
                height = static_cast<long>(numberOf(exif, "Exif.Photo.PixelYDimension").value_or(0));
            }
        }
    } catch (...) {
        // An unreadable or damaged file has no metadata; a HEIC size may still be read below.
        result = {};
        // fromExif may have filled fields before the exception, so the texts and the size are
        // dropped together.
        width = height = 0;
    }
    // Taken from the admitted path, so a link is judged by its target's name. The dot is kept
    // here.
    const std::string extension = lowerAscii(input->extension().string());
    if (extension == ".heic" || extension == ".heif") {
        // Exif in a HEIC file may describe the camera's sensor, not the stored picture.
        if (const auto size = heifSize(*input)) {
            // Replaces both sides at once; if libheif gives no size, the earlier one stays.
            std::tie(width, height) = *size;
        }
    }
    result.resolutionText = sizeText(width, height);
    return result;
}

} // namespace brimvale
