/*
 * Decodes pictures to fit a requested box while bounding the memory a decode may take.
 * readScaledImage opens and checks a file, then hands it to decodeScaledImage, which picks an
 * allocation limit and its lock from the stored size before any pixels are read. Qt keeps that
 * limit process-wide, so the lock is taken before it is set and held until the function returns.
 */
#include "media/ScaledImage.h"

#include "platform/UniqueFd.h"
#include "platform/desktop/ImageAllocationLimit.h"

#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <mutex>
#include <shared_mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace brimvale {

QSize fittedSize(QSize size, QSize box) {
    if (size.isEmpty() || box.isEmpty()) {
        return size;
    }
    // The 1.0 prevents enlarging: 4000 by 3000 in a 400 by 400 box takes the factor 0.1 and gives
    // 400 by 300.
    const double scale =
        std::min({1.0, double(box.width()) / size.width(), double(box.height()) / size.height()});
    return QSize(std::max(1, int(std::lround(size.width() * scale))),
                 std::max(1, int(std::lround(size.height() * scale))));
}

namespace {

// The picture the reader will make at `size`, in the format it makes (four bytes a pixel when unknown).
long long decodedBytes(QSize size, QImage::Format format) {
    const int bits = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    // Widened before multiplying, so large sizes do not overflow int.
    return static_cast<long long>(size.width()) * size.height() * std::max(bits, 8) / 8;
}

} // namespace

QImage decodeScaledImage(QIODevice& device, QSize maximumSize, int allocationLimitMegabytes,
                         bool applyOrientation) {
    QImageReader reader(&device);
    reader.setAutoTransform(applyOrientation);
    const QSize stored = reader.size();
    std::shared_lock shared(platform::imageAllocationLimitLock(), std::defer_lock);
    std::unique_lock whole(platform::imageAllocationLimitLock(), std::defer_lock);
    constexpr long long megabyte = 1024 * 1024;
    const long long wholeDecodeBytes =
        stored.isValid() ? decodedBytes(stored, reader.imageFormat()) * decoderBufferFactor : 0;
    // With 32 bits a pixel, 6000 by 4000 counts as 192,000,000 bytes: over the default 128 MB but
    // under 384 MB, so it decodes alone.
    if (stored.isValid() && !maximumSize.isEmpty() && !reader.supportsOption(QImageIOHandler::ScaledSize) &&
        wholeDecodeBytes > allocationLimitMegabytes * megabyte) {
        if (wholeDecodeBytes > wholeDecodeAllocationLimitMegabytes * megabyte) {
            return {};
        }
        whole.lock();
        reader.setAllocationLimit(wholeDecodeAllocationLimitMegabytes);
    } else {
        shared.lock();
        reader.setAllocationLimit(allocationLimitMegabytes);
    }
    if (stored.isValid() && !maximumSize.isEmpty()) {
        // The scaled size applies before the orientation turn.
        QSize box = maximumSize;
        if (applyOrientation && (reader.transformation() & QImageIOHandler::TransformationRotate90)) {
            // Stored 4000 by 3000 for a 200 by 400 box is fitted to 400 by 200, giving 267 by 200,
            // which turns into 200 by 267.
            box.transpose();
        }
        const QSize target = fittedSize(stored, box);
        if (target != stored) {
            reader.setScaledSize(target);
        }
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    // Catches readers that did not scale while decoding.
    const QSize fitted = fittedSize(image.size(), maximumSize);
    if (!maximumSize.isEmpty() && fitted != image.size()) {
        image = image.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

QImage readScaledImage(const std::filesystem::path& file, QSize maximumSize, int allocationLimitMegabytes) {
    // Non-blocking, so a FIFO posing as a sidecar cannot hold the caller; only regular files are read.
    platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    // Checks the opened descriptor rather than the path, so the file tested is the file read.
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    QFile device;
    if (!device.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        return {};
    }
    return decodeScaledImage(device, maximumSize, allocationLimitMegabytes);
}

} // namespace brimvale
