#include "media/VideoFrameConverter.h"

#include "media/ScaledImage.h"

#include <QTransform>
#include <cmath>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace brimvale {

namespace {

// Buffers kept for reuse once their images are gone: enough for the pictures a player queues.
constexpr std::size_t keptBuffers = 12;
// Rows padded so the scaler's wide stores stay inside them.
constexpr int rowAlignment = 64;

} // namespace

// Picture buffers of one size, shared with the images made on them: an image gives its buffer back
// when its last copy goes, on whichever thread that is.
struct PictureBufferPool {
    std::mutex lock;
    std::size_t bytes = 0;
    std::vector<std::uint8_t*> free;

    ~PictureBufferPool() {
        for (auto* buffer : free) {
            av_free(buffer);
        }
    }
    std::uint8_t* take(std::size_t size) {
        const std::lock_guard guard(lock);
        if (size != bytes) {
            for (auto* buffer : free) {
                av_free(buffer);
            }
            free.clear();
            bytes = size;
        }
        if (!free.empty()) {
            auto* buffer = free.back();
            free.pop_back();
            return buffer;
        }
        return static_cast<std::uint8_t*>(av_malloc(size));
    }
    void give(std::uint8_t* buffer, std::size_t size) {
        const std::lock_guard guard(lock);
        if (size == bytes && free.size() < keptBuffers) {
            free.push_back(buffer);
        } else {
            av_free(buffer);
        }
    }
};

namespace {

struct Lease {
    std::shared_ptr<PictureBufferPool> pool;
    std::uint8_t* buffer;
    std::size_t size;
};

void releaseLease(void* info) {
    auto* lease = static_cast<Lease*>(info);
    lease->pool->give(lease->buffer, lease->size);
    delete lease;
}

} // namespace

VideoFrameConverter::VideoFrameConverter() : pool_(std::make_shared<PictureBufferPool>()) {}

VideoFrameConverter::~VideoFrameConverter() {
    sws_freeContext(scaler_);
}

QImage VideoFrameConverter::convert(const AVFrame* frame, double pixelAspect, int rotation,
                                    QSize maximumSize) {
    const int width = frame->width;
    const int height = frame->height;
    if (width <= 0 || height <= 0) {
        return {};
    }
    const double shownWidth = width * (pixelAspect > 0 && std::isfinite(pixelAspect) ? pixelAspect : 1.0);
    QSize shown(std::max(1, static_cast<int>(std::lround(shownWidth))), height);
    if (rotation % 180 != 0) {
        shown.transpose();
    }
    QSize scaled = maximumSize.isEmpty() ? shown : fittedSize(shown, maximumSize);
    if (rotation % 180 != 0) {
        scaled.transpose();
    }
    // Shrinking a large picture a lot: bilinear costs a fraction of bicubic and looks the same.
    const int flags = scaled.width() * 2 <= width ? SWS_BILINEAR : SWS_BICUBIC;
    scaler_ = sws_getCachedContext(scaler_, width, height, static_cast<AVPixelFormat>(frame->format),
                                   scaled.width(), scaled.height(), AV_PIX_FMT_RGB32, flags, nullptr, nullptr,
                                   nullptr);
    if (!scaler_) {
        return {};
    }
    const int stride = (scaled.width() * 4 + rowAlignment - 1) / rowAlignment * rowAlignment;
    const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(scaled.height());
    std::uint8_t* buffer = pool_->take(size);
    if (!buffer) {
        return {};
    }
    std::uint8_t* planes[4] = {buffer, nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    sws_scale(scaler_, frame->data, frame->linesize, 0, height, planes, strides);
    auto* lease = new Lease{pool_, buffer, size};
    QImage image(buffer, scaled.width(), scaled.height(), stride, QImage::Format_RGB32, releaseLease, lease);
    if (image.isNull()) {
        releaseLease(lease);
        return {};
    }
    if (rotation != 0) {
        image = image.transformed(QTransform().rotate(rotation));
    }
    return image;
}

} // namespace brimvale
