#pragma once

#include "media/LibavInput.h"
#include "media/VideoFrameConverter.h"

#include <QImage>
#include <QSize>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVStream;

namespace brimvale {

// One video frame decoded in process from a local file: seek, decode the first frame at or after a time,
// turn it upright by the stream's display matrix and scale it to fit a box.
class FrameGrabber final {
public:
    // Largest picture (width times height) decoded in process; larger streams give no grabber.
    static constexpr long long maximumPixels = 8192LL * 8192LL;

    // A grabber for the best video stream of a local regular file, or nullptr when there is none that
    // can be decoded. `timeBudget` and `shouldStop` bound everything this grabber does, opening included.
    static std::unique_ptr<FrameGrabber> open(const std::filesystem::path& file,
                                              std::chrono::milliseconds timeBudget = std::chrono::seconds(10),
                                              std::function<bool()> shouldStop = {});
    ~FrameGrabber();
    FrameGrabber(const FrameGrabber&) = delete;
    FrameGrabber& operator=(const FrameGrabber&) = delete;

    // The container's duration in seconds, when it is known and finite.
    std::optional<double> durationSeconds() const;
    // Clockwise turn (0, 90, 180 or 270 degrees) that shows the picture upright.
    int rotationDegrees() const;

    // The first frame at or after `seconds` (the last frame when the stream ends before), upright and
    // fitted into `maximumSize` (never enlarged). A null image when nothing can be decoded.
    QImage frameAt(double seconds, QSize maximumSize);

private:
    FrameGrabber() = default;
    QImage toImage(const AVFrame* frame, QSize maximumSize);

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    int streamIndex_ = -1;
    LibavInterrupt interrupt_;
    VideoFrameConverter converter_;
};

// Clockwise turn (0, 90, 180 or 270 degrees) that shows a stream's pictures upright.
int streamRotationDegrees(const AVStream* stream);

} // namespace brimvale
