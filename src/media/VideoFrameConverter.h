#pragma once

#include <QImage>
#include <QSize>
#include <memory>

struct AVFrame;
struct SwsContext;

namespace brimvale {

struct PictureBufferPool;

// Turns decoded video frames into upright images, keeping its scaler and its picture buffers from one
// frame to the next: a stream of frames of one size costs no set-up after the first. One thread at a
// time; the images it hands out may live on anywhere.
class VideoFrameConverter final {
public:
    VideoFrameConverter();
    ~VideoFrameConverter();
    VideoFrameConverter(const VideoFrameConverter&) = delete;
    VideoFrameConverter& operator=(const VideoFrameConverter&) = delete;

    // `frame` with `pixelAspect` applied (1 when unknown), turned clockwise by `rotation` degrees and
    // fitted into `maximumSize` (never enlarged; an empty size keeps it whole). Null when the frame
    // cannot be converted.
    QImage convert(const AVFrame* frame, double pixelAspect, int rotation, QSize maximumSize);

private:
    SwsContext* scaler_ = nullptr;
    std::shared_ptr<PictureBufferPool> pool_;
};

} // namespace brimvale
