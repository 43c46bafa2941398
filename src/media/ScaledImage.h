#pragma once

#include <QIODevice>
#include <QImage>
#include <QSize>
#include <filesystem>

namespace brimvale {

// Ceiling for the memory of one decoded picture; a file that would need more gives no image.
inline constexpr int imageAllocationLimitMegabytes = 128;
// Readers that cannot decode at a smaller size (TIFF) allocate the stored size, and their own buffers may
// hold as much again (one strip as tall as the picture). Such a decode is counted at twice its picture: it
// runs beside others within the allocation limit, and above it alone in the process within this ceiling;
// a picture that needs more gives no image.
inline constexpr int decoderBufferFactor = 2;
inline constexpr int wholeDecodeAllocationLimitMegabytes = 384;

// `size` shrunk to fit within `box` with its aspect kept; never enlarged, never below 1 by 1.
QSize fittedSize(QSize size, QSize box);

// The image on an open device, decoded at a size that fits `maximumSize` (never enlarged), with the
// stored orientation applied when `applyOrientation` is set. Null when it cannot be decoded or would
// exceed the allocation limit.
QImage decodeScaledImage(QIODevice& device, QSize maximumSize,
                         int allocationLimitMegabytes = imageAllocationLimitMegabytes,
                         bool applyOrientation = true);

// Reads a regular image file upright (its stored orientation applied), decoding it at a size that fits
// `maximumSize` rather than at its stored size. A null image when the file is not a regular file, cannot
// be decoded or would exceed the allocation limit.
QImage readScaledImage(const std::filesystem::path& file, QSize maximumSize,
                       int allocationLimitMegabytes = imageAllocationLimitMegabytes);

} // namespace brimvale
