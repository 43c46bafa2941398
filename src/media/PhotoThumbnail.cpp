/*
 * Produces a thumbnail by choosing a decoder from the file's extension. photoThumbnail admits the
 * path, then hands it to libheif, to Qt's readers or to the embedded preview route. A null image
 * from Qt or from the preview lets the other one try, so exiv2's exceptions are caught inside and
 * become null; HEIC and HEIF have no second route. libheif's decoder applies the stored
 * orientation itself, while the preview route takes it from the photo's Exif.
 */
#include "media/PhotoThumbnail.h"

#include "media/MediaText.h"
#include "media/MediaToolInput.h"
#include "media/PhotoMetadata.h"
#include "media/ScaledImage.h"

#include <QBuffer>
#include <QByteArray>
#include <QTransform>
#include <algorithm>
#include <array>
#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>
#include <memory>
#include <string_view>

namespace brimvale {

namespace {

constexpr std::array<std::string_view, 6> qtStillExtensions{"jpg", "jpeg", "jpe", "png", "tif", "tiff"};

std::string lowerExtension(const std::filesystem::path& file) {
    const std::string extension = file.extension().string();
    return extension.empty() ? extension : lowerAscii(extension.substr(1));
}

// The sides are long long because 40000 x 30000 x 3 bytes is 3.6 billion, past a 32-bit int. A
// picture of exactly the limit fits; a zero or negative side doesn't.
bool fitsAllocationLimit(long long width, long long height, int bytesPerPixel) {
    return width > 0 && height > 0 &&
           width * height * bytesPerPixel <=
               static_cast<long long>(imageAllocationLimitMegabytes) * 1024 * 1024;
}

QImage fitted(QImage image, int maxPixelSize) {
    const QSize size = fittedSize(image.size(), QSize(maxPixelSize, maxPixelSize));
    if (image.isNull() || size == image.size()) {
        return image;
    }
    return image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

int exifOrientation(const Exiv2::ExifData& exif) {
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it == exif.end() || it->count() == 0) {
        // 1 means already upright, and orientedImage leaves such a picture alone.
        return 1;
    }
    return static_cast<int>(it->toLong(0));
}

using HeifContext = std::unique_ptr<heif_context, decltype(&heif_context_free)>;
using HeifHandle = std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)>;
using HeifImage = std::unique_ptr<heif_image, decltype(&heif_image_release)>;

// The primary picture when it fits the allocation limit, else its largest thumbnail that does.
HeifHandle decodableHandle(heif_context* context) {
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(context, &raw).code != heif_error_Ok || !raw) {
        return HeifHandle(nullptr, &heif_image_handle_release);
    }
    // From here the handle is owned, and each return below releases it or passes it on.
    HeifHandle primary(raw, &heif_image_handle_release);
    // Three bytes per pixel match the interleaved RGB that heifThumbnail asks for.
    if (fitsAllocationLimit(heif_image_handle_get_width(primary.get()),
                            heif_image_handle_get_height(primary.get()), 3)) {
        return primary;
    }
    const int count = heif_image_handle_get_number_of_thumbnails(primary.get());
    std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(count, 0)));
    if (count > 0) {
        heif_image_handle_get_list_of_thumbnail_IDs(primary.get(), ids.data(), count);
    }
    HeifHandle best(nullptr, &heif_image_handle_release);
    long long bestPixels = 0;
    for (const heif_item_id id : ids) {
        heif_image_handle* thumbnail = nullptr;
        if (heif_image_handle_get_thumbnail(primary.get(), id, &thumbnail).code != heif_error_Ok ||
            !thumbnail) {
            // One unreadable thumbnail doesn't rule out the rest.
            continue;
        }
        HeifHandle candidate(thumbnail, &heif_image_handle_release);
        const long long width = heif_image_handle_get_width(thumbnail);
        const long long height = heif_image_handle_get_height(thumbnail);
        // Of two equally large thumbnails the first stays. When none fits, best remains null and
        // heifThumbnail returns no picture.
        if (fitsAllocationLimit(width, height, 3) && width * height > bestPixels) {
            bestPixels = width * height;
            best = std::move(candidate);
        }
    }
    return best;
}

} // namespace

QImage orientedImage(const QImage& image, int exifOrientation) {
    // Orientations 2, 4, 5 and 7 are mirrored; 5 to 8 are also turned by a quarter.
    switch (exifOrientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.transformed(QTransform().rotate(180));
    case 4:
        return image.mirrored(false, true);
    case 5:
        // The mirroring must come first. In a picture of width w it moves pixel (x, y) to (w-1-x,
        // y), and the turn by 270 degrees then takes it to (y, x): a flip about the main diagonal.
        return image.mirrored(true, false).transformed(QTransform().rotate(270));
    case 6:
        return image.transformed(QTransform().rotate(90));
    case 7:
        // Turning by 90 degrees instead flips the picture about the other diagonal.
        return image.mirrored(true, false).transformed(QTransform().rotate(90));
    case 8:
        return image.transformed(QTransform().rotate(270));
    default:
        return image;
    }
}

QImage embeddedPreviewThumbnail(const std::filesystem::path& file, int maxPixelSize) {
    prepareExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(file.string());
        if (!image.get()) {
            return {};
        }
        image->readMetadata();
        Exiv2::PreviewManager manager(*image);
        const auto previews = manager.getPreviewProperties();
        if (previews.empty()) {
            return {};
        }
        // The list runs from small to large: the first one large enough, else the largest.
        auto chosen = std::find_if(previews.begin(), previews.end(), [&](const Exiv2::PreviewProperties& p) {
            // With previews of 160, 1620 and 6000 pixels on the longer side, a request for 512
            // takes 1620, which avoids decoding the largest; a request for 8000 takes 6000.
            return std::max(p.width_, p.height_) >= static_cast<std::uint32_t>(maxPixelSize);
        });
        if (chosen == previews.end()) {
            chosen = std::prev(previews.end());
        }
        const Exiv2::PreviewImage preview = manager.getPreviewImage(*chosen);
        // QByteArray copies the preview's bytes, but QBuffer only points at this array, so the
        // array must outlive the buffer.
        QByteArray bytes(reinterpret_cast<const char*>(preview.pData()),
                         static_cast<qsizetype>(preview.size()));
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::ReadOnly)) {
            return {};
        }
        // The preview carries no orientation of its own; the photo's Exif states it.
        const QImage decoded = decodeScaledImage(buffer, QSize(maxPixelSize, maxPixelSize),
                                                 imageAllocationLimitMegabytes, false);
        // A quarter turn swaps the sides, but the box is square, so a picture decoded to fit it
        // still fits once turned.
        return fitted(orientedImage(decoded, exifOrientation(image->exifData())), maxPixelSize);
    } catch (...) {
        return {};
    }
}

QImage heifThumbnail(const std::filesystem::path& file, int maxPixelSize) {
    // Declared first so that it is released last, after the handle and the image taken from it.
    HeifContext context(heif_context_alloc(), &heif_context_free);
    if (!context || heif_context_read_from_file(context.get(), file.c_str(), nullptr).code != heif_error_Ok) {
        return {};
    }
    const HeifHandle handle = decodableHandle(context.get());
    if (!handle) {
        return {};
    }
    heif_image* raw = nullptr;
    // Decoding applies the stored rotation and mirroring.
    if (heif_decode_image(handle.get(), &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr)
                .code != heif_error_Ok ||
        !raw) {
        return {};
    }
    const HeifImage decoded(raw, &heif_image_release);
    const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* pixels =
        heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    // Each row needs three bytes per pixel: 100 pixels need a stride of at least 300, or QImage
    // would read past the row. A longer stride is padding.
    if (!pixels || width <= 0 || height <= 0 || stride < width * 3) {
        return {};
    }
    // A copy: the plane goes with the decoded image.
    const QImage view(pixels, width, height, stride, QImage::Format_RGB888);
    // No Exif orientation is applied here: the picture is already upright, and a second turn would
    // tip it over.
    return fitted(view.copy(), maxPixelSize);
}

QImage photoThumbnail(const std::filesystem::path& file, int maxPixelSize,
                      const std::filesystem::path& scope) {
    const auto input = admitMediaInput(file, scope);
    if (!input) {
        return {};
    }
    // The admitted path's extension decides, so a link named a.jpg that leads to b.heic goes to
    // libheif.
    const std::string extension = lowerExtension(*input);
    if (extension == "heic" || extension == "heif") {
        return heifThumbnail(*input, maxPixelSize);
    }
    const QSize box(maxPixelSize, maxPixelSize);
    const bool qtStill =
        std::find(qtStillExtensions.begin(), qtStillExtensions.end(), extension) != qtStillExtensions.end();
    // For these formats the main picture goes first, since a preview may be smaller than the box;
    // the preview serves only when Qt returns nothing.
    if (qtStill) {
        if (QImage image = readScaledImage(*input, box); !image.isNull()) {
            return image;
        }
        return embeddedPreviewThumbnail(*input, maxPixelSize);
    }
    // A RAW file read by Qt's TIFF reader would show its first directory, often a tiny or undecodable one.
    if (QImage image = embeddedPreviewThumbnail(*input, maxPixelSize); !image.isNull()) {
        return image;
    }
    // Reached by files without a usable preview, which can include stills whose extension is not
    // in qtStillExtensions.
    return readScaledImage(*input, box);
}

} // namespace brimvale
