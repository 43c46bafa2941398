#pragma once

#include <QImage>
#include <filesystem>

namespace brimvale {

// A photo's picture, upright and fitted within `maxPixelSize` on its longer side: HEIC and HEIF decoded by
// libheif, RAW files from the embedded preview exiv2 finds (Qt's readers as the fallback), other stills by
// Qt's readers decoded at the scaled size (the embedded preview as the fallback). Every decode stays under
// the image allocation limit. Null when the file is not a regular file beneath `scope` (links followed only
// there) or nothing decodes.
QImage photoThumbnail(const std::filesystem::path& file, int maxPixelSize,
                      const std::filesystem::path& scope);

// The largest embedded preview exiv2 finds, oriented as the photo's Exif says and fitted within the size.
QImage embeddedPreviewThumbnail(const std::filesystem::path& file, int maxPixelSize);
// The primary picture of a HEIC or HEIF file (its own thumbnail when the picture exceeds the allocation
// limit), fitted within the size.
QImage heifThumbnail(const std::filesystem::path& file, int maxPixelSize);

// The Exif orientation (1 to 8) applied to a picture; other values leave it unchanged.
QImage orientedImage(const QImage& image, int exifOrientation);

} // namespace brimvale
