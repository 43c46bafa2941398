/*
 * Opens a local media file, picks one video stream and decodes single pictures from it. Opening
 * builds the demuxer and decoder step by step and hands out a grabber only when every step has
 * succeeded, so the other methods can rely on both contexts and a valid stream index. A frame
 * request seeks, feeds packets to the decoder until the wanted time is reached, and passes the
 * chosen frame on with its pixel aspect and rotation for conversion. Requests share the demuxer
 * position and the decoder state, so they depend on each other's order.
 */
#include "media/FrameGrabber.h"

#include "media/LibavInput.h"
#include "media/LibavPointers.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace brimvale {

namespace {

// Frames read before giving up on reaching the requested time.
constexpr int maximumPackets = 4000;

} // namespace

std::unique_ptr<FrameGrabber> FrameGrabber::open(const std::filesystem::path& file,
                                                 std::chrono::milliseconds timeBudget,
                                                 std::function<bool()> shouldStop) {
    // The constructor is private, which rules out std::make_unique. From here on each early return
    // destroys the grabber, and its destructor releases whatever has been attached so far.
    std::unique_ptr<FrameGrabber> grabber(new FrameGrabber());
    // The deadline is a fixed point in time and is not renewed later, so time spent opening is
    // taken from what frameAt has left.
    grabber->interrupt_.deadline = std::chrono::steady_clock::now() + timeBudget;
    grabber->interrupt_.shouldStop = std::move(shouldStop);
    AVFormatContext* format = openLocalMediaInput(file, &grabber->interrupt_);
    if (!format) {
        return nullptr;
    }
    grabber->format_ = format;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        return nullptr;
    }
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder) {
        return nullptr;
    }
    AVStream* stream = format->streams[index];
    const AVCodecParameters* parameters = stream->codecpar;
    // One factor is widened before the multiplication so that large dimensions cannot overflow
    // int. 8192 by 8192 still passes, 8193 by 8192 does not.
    if (parameters->width <= 0 || parameters->height <= 0 ||
        static_cast<long long>(parameters->width) * parameters->height > maximumPixels) {
        return nullptr;
    }
    grabber->codec_ = avcodec_alloc_context3(decoder);
    if (!grabber->codec_ || avcodec_parameters_to_context(grabber->codec_, parameters) < 0) {
        return nullptr;
    }
    // The decoder needs the unit of the packet timestamps to work out frame times, which frameAt
    // compares in the same stream units.
    grabber->codec_->pkt_timebase = stream->time_base;
    if (avcodec_open2(grabber->codec_, decoder, nullptr) < 0) {
        return nullptr;
    }
    // Packets of the other streams are of no use here, so the demuxer is told to drop them.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (static_cast<int>(i) != index) {
            format->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    grabber->streamIndex_ = index;
    return grabber;
}

// Both calls accept a pointer to null, which covers a grabber abandoned halfway through opening.
FrameGrabber::~FrameGrabber() {
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
}

std::optional<double> FrameGrabber::durationSeconds() const {
    double seconds = NAN;
    // The container counts in AV_TIME_BASE units, so 12500000 becomes 12.5 seconds. The stream's
    // own duration, in its own time base, is the fallback; with neither, the NAN above ends as no
    // value.
    if (format_->duration != AV_NOPTS_VALUE && format_->duration >= 0) {
        seconds = static_cast<double>(format_->duration) / AV_TIME_BASE;
    } else if (const AVStream* stream = format_->streams[streamIndex_]; stream->duration != AV_NOPTS_VALUE) {
        seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    }
    if (!std::isfinite(seconds) || seconds < 0) {
        return std::nullopt;
    }
    return seconds;
}

int FrameGrabber::rotationDegrees() const {
    return streamRotationDegrees(format_->streams[streamIndex_]);
}

int streamRotationDegrees(const AVStream* stream) {
    std::size_t size = 0;
    const std::uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(std::int32_t)) {
        return 0;
    }
    std::int32_t values[9];
    // The side data is a plain byte buffer, so it is copied into aligned integers instead of being
    // cast.
    std::memcpy(values, matrix, sizeof values);
    // The matrix holds the counter-clockwise angle.
    const double angle = -av_display_rotation_get(values);
    if (!std::isfinite(angle)) {
        return 0;
    }
    // Rounds to the nearest quarter turn and wraps negatives into 0..3. A stored angle of 90 gives
    // -90 after the sign change, then -1 quarter, then 3, hence 270 degrees clockwise.
    const long quarters = ((std::lround(angle / 90.0) % 4) + 4) % 4;
    return static_cast<int>(quarters * 90);
}

QImage FrameGrabber::frameAt(double seconds, QSize maximumSize) {
    AVStream* stream = format_->streams[streamIndex_];
    std::int64_t target = AV_NOPTS_VALUE;
    // Zero, negative and non-finite times leave the target unset; the first frame the decoder
    // delivers then ends the search.
    if (seconds > 0 && std::isfinite(seconds)) {
        const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        // Goes through microseconds to stream ticks and adds the stream's start. With a time base
        // of 1/90000, 2.5 seconds become 225000 ticks after the start.
        target =
            start + av_rescale_q(std::llround(seconds * AV_TIME_BASE), AV_TIME_BASE_Q, stream->time_base);
        // Seeking backward lands at or before the target, where decoding can begin. The flush
        // drops frames and references from the old position, which would otherwise mix with the
        // new ones.
        if (av_seek_frame(format_, streamIndex_, target, AVSEEK_FLAG_BACKWARD) >= 0) {
            avcodec_flush_buffers(codec_);
        }
    }
    FramePointer frame(av_frame_alloc());
    FramePointer kept(av_frame_alloc());
    PacketPointer packet(av_packet_alloc());
    if (!frame || !kept || !packet) {
        return {};
    }
    bool haveFrame = false;
    bool reached = false;
    const auto receiveFrames = [&] {
        while (!reached && avcodec_receive_frame(codec_, frame.get()) >= 0) {
            // The move overwrites its destination, so the earlier picture must be released first.
            // The latest frame is retained even when it is too early, as the answer if the stream
            // ends before the target.
            av_frame_unref(kept.get());
            av_frame_move_ref(kept.get(), frame.get());
            haveFrame = true;
            const std::int64_t time = kept->best_effort_timestamp;
            // A frame without a timestamp cannot be compared, so it is accepted as it comes.
            reached = target == AV_NOPTS_VALUE || time == AV_NOPTS_VALUE || time >= target;
        }
    };
    bool ended = false;
    // The limit counts packets read, whichever stream they belong to. When it is hit, the latest
    // decoded frame is returned.
    for (int packets = 0; !reached && packets < maximumPackets; ++packets) {
        if (av_read_frame(format_, packet.get()) < 0) {
            ended = true;
            break;
        }
        if (packet->stream_index == streamIndex_) {
            // The result is not checked: a packet the decoder rejects is skipped and reading goes
            // on.
            avcodec_send_packet(codec_, packet.get());
        }
        av_packet_unref(packet.get());
        receiveFrames();
    }
    if (!reached && ended) {
        // A null packet puts the decoder into draining mode, which releases the frames it still
        // holds back for reordering.
        avcodec_send_packet(codec_, nullptr);
        receiveFrames();
    }
    return haveFrame ? toImage(kept.get(), maximumSize) : QImage();
}

QImage FrameGrabber::toImage(const AVFrame* frame, QSize maximumSize) {
    const AVRational aspect =
        av_guess_sample_aspect_ratio(format_, format_->streams[streamIndex_], const_cast<AVFrame*>(frame));
    // An unknown aspect has a zero term; square pixels are assumed then.
    return converter_.convert(frame, aspect.num > 0 && aspect.den > 0 ? av_q2d(aspect) : 1.0,
                              rotationDegrees(), maximumSize);
}

} // namespace brimvale
