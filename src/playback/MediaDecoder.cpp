/*
 * Reads a media file with libav and hands out chunks of timed pictures and interleaved float
 * sound, in which each audio frame carries the channels of every opened track side by side.
 * Opening gives the best video stream and each usable audio stream a decoder of its own; next()
 * then reads packets until a chunk has something in it. Sound waits in a queue per track until the
 * tracks can be joined, while pictures go straight into the chunk. Times count from the
 * container's start. A seek clears this shared state and sets the target before which sound and
 * pictures are dropped. The methods take no lock.
 */
#include "playback/MediaDecoder.h"

#include "media/FrameGrabber.h"
#include "media/LibavPointers.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace brimvale {

namespace {

// A decoder that has fallen behind still makes a picture this often (clip seconds), so something moves.
constexpr double latePictureSpacing = 0.25;

// The caller owns the returned context. Null means that there is no decoder for the codec or that
// it failed to open; the caller then leaves the stream out.
AVCodecContext* openDecoder(const AVStream* stream, bool video) {
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) {
        return nullptr;
    }
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    if (codec && video) {
        // Large pictures decode in time only on every core.
        codec->thread_count = 0;
        // Frame threading holds pictures back, so a packet often yields none at once; they come
        // with later packets or when next() drains the decoder at the end.
        codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
    // The packet time base has to be set before the decoder opens, hence the comma expression
    // between the two calls. Freeing is fine when the allocation itself failed, as libav accepts a
    // null context there.
    if (!codec || avcodec_parameters_to_context(codec, stream->codecpar) < 0 ||
        (codec->pkt_timebase = stream->time_base, avcodec_open2(codec, decoder, nullptr) < 0)) {
        avcodec_free_context(&codec);
        return nullptr;
    }
    return codec;
}

} // namespace

// One opened stream with the codec and resampler it owns. The video track has 0 channels, so the
// functions that count pending frames, which divide by the channels, are for audio tracks only.
struct MediaDecoder::Track {
    int streamIndex = -1;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    int channels = 0;
    AVRational timeBase{0, 1};
    // Resampled frames not yet handed out, and the timeline time of the first of them.
    std::vector<float> pending;
    // Taken from the first timed frame after opening or a seek, then moved on by the frames
    // dropped from the front; timestamps in between are not consulted.
    std::optional<double> pendingSeconds;
    // Where the stream says its sound ends, on the timeline: a codec that codes in blocks (AAC) pads the
    // last one, and that padding is no sound of the file.
    std::optional<double> endSeconds;

    ~Track() {
        swr_free(&resampler);
        avcodec_free_context(&codec);
    }
    std::size_t pendingFrames() const { return pending.size() / static_cast<std::size_t>(channels); }
    // Moves the time by the frames really dropped: 480 at 48000 Hz add 0.01 s. Asked for more than
    // is pending, it empties the queue and moves the time by that much only.
    void dropFront(std::size_t frames, int sampleRate) {
        frames = std::min(frames, pendingFrames());
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(
                                                             frames * static_cast<std::size_t>(channels)));
        if (pendingSeconds) {
            *pendingSeconds += static_cast<double>(frames) / sampleRate;
        }
    }
};

std::unique_ptr<MediaDecoder> MediaDecoder::open(const std::filesystem::path& file, int sampleRate,
                                                 std::chrono::milliseconds timeBudget,
                                                 std::function<bool()> shouldStop, std::string* whyNot) {
    if (sampleRate <= 0) {
        return nullptr;
    }
    std::unique_ptr<MediaDecoder> decoder(new MediaDecoder());
    decoder->sampleRate_ = sampleRate;
    decoder->timeBudget_ = timeBudget;
    // The budget has to run before the input is opened, because opening and probing already use
    // the interrupt state. next() and seek() each start it afresh.
    decoder->interrupt_.deadline = std::chrono::steady_clock::now() + timeBudget;
    decoder->interrupt_.shouldStop = std::move(shouldStop);
    decoder->format_ = openLocalMediaInput(file, &decoder->interrupt_);
    if (!decoder->format_ || avformat_find_stream_info(decoder->format_, nullptr) < 0) {
        return nullptr;
    }
    AVFormatContext* format = decoder->format_;
    // Negative when there is no video stream, and then no index in the loop below matches it.
    const int videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        const AVCodecParameters* parameters = stream->codecpar;
        const bool audio =
            parameters->codec_type == AVMEDIA_TYPE_AUDIO && parameters->ch_layout.nb_channels > 0;
        // The resampler takes no more; its frames would be dropped one by one and nothing heard.
        if (audio && parameters->ch_layout.nb_channels > maximumChannels) {
            if (whyNot) {
                *whyNot = "Its sound has " + std::to_string(parameters->ch_layout.nb_channels) +
                          " channels; at most " + std::to_string(maximumChannels) + " can be played.";
            }
            return nullptr;
        }
        const bool video =
            static_cast<int>(i) == videoIndex && parameters->width > 0 && parameters->height > 0 &&
            static_cast<long long>(parameters->width) * parameters->height <= FrameGrabber::maximumPixels;
        AVCodecContext* codec = audio || video ? openDecoder(stream, video) : nullptr;
        if (!codec) {
            // Tells the demuxer not to return packets of this stream.
            stream->discard = AVDISCARD_ALL;
            continue;
        }
        auto track = std::make_unique<Track>();
        track->streamIndex = static_cast<int>(i);
        track->codec = codec;
        track->channels = audio ? parameters->ch_layout.nb_channels : 0;
        track->timeBase = stream->time_base;
        if (audio && stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
            const std::int64_t first = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
            const double origin = format->start_time != AV_NOPTS_VALUE
                                      ? static_cast<double>(format->start_time) / AV_TIME_BASE
                                      : 0.0;
            // A start of 0 and a duration of 480000 in units of 1/48000 s end at 10 s, less the
            // container's own start.
            track->endSeconds =
                static_cast<double>(first + stream->duration) * av_q2d(stream->time_base) - origin;
        }
        if (audio) {
            decoder->tracks_.push_back(std::move(track));
        } else {
            decoder->rotation_ = streamRotationDegrees(stream);
            const AVRational rate = stream->avg_frame_rate;
            // 25 pictures a second give 0.04 s; an unknown rate gives 0.
            decoder->frameInterval_ = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.0;
            decoder->video_ = std::move(track);
        }
    }
    // Allocated once here, as later code uses this frame without checking it for null.
    decoder->lastBeforeTarget_ = av_frame_alloc();
    if ((decoder->tracks_.empty() && !decoder->video_) || !decoder->lastBeforeTarget_) {
        return nullptr;
    }
    return decoder;
}

MediaDecoder::~MediaDecoder() {
    av_frame_free(&lastBeforeTarget_);
    tracks_.clear();
    video_.reset();
    avformat_close_input(&format_);
}

// The order is that of the channels within an audio frame: with tracks of 2 and 1 channels, the
// third sample belongs to the second track.
std::vector<int> MediaDecoder::trackChannels() const {
    std::vector<int> channels;
    for (const auto& track : tracks_) {
        channels.push_back(track->channels);
    }
    return channels;
}

std::optional<double> MediaDecoder::durationSeconds() const {
    if (format_->duration == AV_NOPTS_VALUE || format_->duration < 0) {
        return std::nullopt;
    }
    return static_cast<double>(format_->duration) / AV_TIME_BASE;
}

// After the end, further calls return an empty ended chunk until a seek succeeds. The last chunk
// can carry sound and pictures as well as the ended mark.
DecodedChunk MediaDecoder::next() {
    DecodedChunk chunk;
    if (ended_) {
        chunk.ended = true;
        return chunk;
    }
    interrupt_.deadline = std::chrono::steady_clock::now() + timeBudget_;
    PacketPointer packet(av_packet_alloc());
    if (!packet) {
        chunk.ended = ended_ = true;
        return chunk;
    }
    while (chunk.audio.empty() && chunk.pictures.empty()) {
        // A read that fails for whatever reason counts as the end, and what the decoders still
        // hold is drained. A null packet is libav's signal for that.
        if (av_read_frame(format_, packet.get()) < 0) {
            for (auto& track : tracks_) {
                avcodec_send_packet(track->codec, nullptr);
                receive(*track);
            }
            if (video_) {
                avcodec_send_packet(video_->codec, nullptr);
                receivePictures(chunk);
                // After a seek beyond the last picture, the latest one before the target is shown,
                // so that the chunk is not left without a picture.
                if (!pictureSinceSeek_ && lastBeforeTarget_->width > 0) {
                    addPicture(chunk, lastBeforeTarget_, lastBeforeTargetSeconds_);
                }
            }
            takeAlignedAudio(chunk, true);
            chunk.ended = ended_ = true;
            break;
        }
        const int index = packet->stream_index;
        if (video_ && index == video_->streamIndex) {
            // Taking out the ready frames after each packet keeps the decoder able to accept the
            // next one.
            avcodec_send_packet(video_->codec, packet.get());
            receivePictures(chunk);
        }
        for (auto& track : tracks_) {
            if (index == track->streamIndex) {
                avcodec_send_packet(track->codec, packet.get());
                receive(*track);
            }
        }
        av_packet_unref(packet.get());
        takeAlignedAudio(chunk, false);
    }
    return chunk;
}

// Negative times count as 0. When the time is not finite or libav refuses the seek, the queues and
// decoders keep what they hold.
bool MediaDecoder::seek(double seconds) {
    if (!std::isfinite(seconds)) {
        return false;
    }
    seconds = std::max(0.0, seconds);
    interrupt_.deadline = std::chrono::steady_clock::now() + timeBudget_;
    const std::int64_t origin = format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0;
    // In microseconds on the container's own clock: 2.5 s in a file that starts at 1400000 gives
    // 3900000.
    const auto target = origin + static_cast<std::int64_t>(std::llround(seconds * AV_TIME_BASE));
    // Seeking backward lands at or before the target, usually on a key frame, so decoding can
    // start early and the surplus is dropped later.
    if (av_seek_frame(format_, -1, target, AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    for (auto& track : tracks_) {
        // Flushing forgets frames of the old position and also lets a decoder that was drained at
        // the end take packets again.
        avcodec_flush_buffers(track->codec);
        // The resampler still holds samples from before the seek; receive() builds a new one from
        // the next frame.
        swr_free(&track->resampler);
        track->pending.clear();
        track->pendingSeconds.reset();
    }
    if (video_) {
        avcodec_flush_buffers(video_->codec);
    }
    av_frame_unref(lastBeforeTarget_);
    pictureSinceSeek_ = false;
    dropBefore_ = seconds;
    audioSeconds_.reset();
    ended_ = false;
    return true;
}

// Moves the frames a decoder has ready through the resampler into the track's queue, then trims
// the queue at the seek target and at the stream's end.
void MediaDecoder::receive(Track& track) {
    FramePointer frame(av_frame_alloc());
    const double origin =
        format_->start_time != AV_NOPTS_VALUE ? static_cast<double>(format_->start_time) / AV_TIME_BASE : 0.0;
    bool flushed = false;
    while (frame) {
        const int received = avcodec_receive_frame(track.codec, frame.get());
        // The decoder reports its end only once drained. One more round without input then fetches
        // the samples the resampler has held back.
        if (received == AVERROR_EOF && track.resampler && !flushed) {
            flushed = true;
        } else if (received < 0) {
            break;
        }
        if (!flushed) {
            // The queue is interleaved by a fixed channel count, so a frame with another count
            // would shift the channels of what follows.
            if (frame->ch_layout.nb_channels != track.channels) {
                av_frame_unref(frame.get());
                continue;
            }
            if (!track.resampler) {
                AVChannelLayout layout{};
                if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
                    av_channel_layout_default(&layout, track.channels);
                } else {
                    av_channel_layout_copy(&layout, &frame->ch_layout);
                }
                // The same layout in and out: the channels stay as they are, only format and rate change.
                const int made = swr_alloc_set_opts2(
                    &track.resampler, &layout, AV_SAMPLE_FMT_FLT, sampleRate_, &layout,
                    static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
                av_channel_layout_uninit(&layout);
                if (made < 0 || swr_init(track.resampler) < 0) {
                    swr_free(&track.resampler);
                    av_frame_unref(frame.get());
                    continue;
                }
            }
            if (!track.pendingSeconds && frame->best_effort_timestamp != AV_NOPTS_VALUE) {
                track.pendingSeconds =
                    static_cast<double>(frame->best_effort_timestamp) * av_q2d(track.timeBase) - origin;
            }
        }
        const int inputFrames = flushed ? 0 : frame->nb_samples;
        // An upper bound that includes samples held back earlier. The queue grows by that much and
        // is cut to what was really made, or to its old size when the conversion fails.
        const int room = swr_get_out_samples(track.resampler, inputFrames);
        if (room > 0) {
            const std::size_t before = track.pending.size();
            track.pending.resize(before +
                                 static_cast<std::size_t>(room) * static_cast<std::size_t>(track.channels));
            // Taken after the resize, which may move the queue's memory.
            auto* out = reinterpret_cast<std::uint8_t*>(track.pending.data() + before);
            const int made = swr_convert(
                track.resampler, &out, room,
                flushed ? nullptr : const_cast<const std::uint8_t**>(frame->extended_data), inputFrames);
            track.pending.resize(before + static_cast<std::size_t>(std::max(made, 0)) *
                                              static_cast<std::size_t>(track.channels));
        }
        av_frame_unref(frame.get());
        if (flushed) {
            break;
        }
    }
    if (track.pending.empty()) {
        return;
    }
    if (!track.pendingSeconds) {
        // Sound without timestamps continues from the time handed out so far, or starts at the
        // seek target.
        track.pendingSeconds = audioSeconds_.value_or(dropBefore_);
    }
    // Sound before a seek's target is not played.
    if (*track.pendingSeconds < dropBefore_) {
        // With a target of 10 s and a queue starting at 9.98 s, 960 frames go at 48000 Hz. If
        // fewer are pending, the queue's time still lies before the target and the next call drops
        // the rest.
        const double late = dropBefore_ - *track.pendingSeconds;
        track.dropFront(static_cast<std::size_t>(std::llround(late * sampleRate_)), sampleRate_);
    }
    // Nor the padding after the stream's end, which would be heard as a gap where a proxy segment joins
    // the next.
    if (track.endSeconds) {
        // Uses the time as moved by the trim above. An end at 10 s and a queue starting at 9.99 s
        // leave 480 frames at 48000 Hz; a queue that starts after the end is emptied.
        const auto within = static_cast<std::size_t>(
            std::max<long long>(std::llround((*track.endSeconds - *track.pendingSeconds) * sampleRate_), 0));
        if (within < track.pendingFrames()) {
            track.pending.resize(within * static_cast<std::size_t>(track.channels));
        }
    }
}

// Before the target only the latest picture is held, unconverted. At 25 pictures a second and a
// target of 1.01 s, the one at 1.00 is held; when 1.04 arrives, the held one goes out first.
void MediaDecoder::receivePictures(DecodedChunk& chunk) {
    FramePointer frame(av_frame_alloc());
    const double origin =
        format_->start_time != AV_NOPTS_VALUE ? static_cast<double>(format_->start_time) / AV_TIME_BASE : 0.0;
    while (frame && avcodec_receive_frame(video_->codec, frame.get()) >= 0) {
        const std::int64_t time = frame->best_effort_timestamp;
        // A picture without a timestamp counts as lying at the target, so it is not dropped.
        const double seconds = time == AV_NOPTS_VALUE
                                   ? dropBefore_
                                   : static_cast<double>(time) * av_q2d(video_->timeBase) - origin;
        // A picture starting a millisecond early still shows the asked time.
        if (seconds < dropBefore_ - 0.001) {
            if (!pictureSinceSeek_) {
                // Moving a reference does not release what the destination held, so it is released
                // first.
                av_frame_unref(lastBeforeTarget_);
                av_frame_move_ref(lastBeforeTarget_, frame.get());
                lastBeforeTargetSeconds_ = seconds;
            }
        } else {
            // A target inside the held picture's time is shown by that picture, not by the next one.
            if (!pictureSinceSeek_ && lastBeforeTarget_->width > 0 && seconds > dropBefore_ + 0.001) {
                addPicture(chunk, lastBeforeTarget_, lastBeforeTargetSeconds_);
            }
            // Passing a picture over saves its conversion. With `passOverBefore_` at 5 s and 0.04
            // s a picture, one at 4.90 ends at 4.94 and is skipped, unless the last picture made
            // lies 0.25 s or more back.
            if (!pictureSinceSeek_ || seconds + frameInterval_ >= passOverBefore_ ||
                seconds - lastPictureSeconds_ >= latePictureSpacing) {
                addPicture(chunk, frame.get(), seconds);
            }
        }
        av_frame_unref(frame.get());
    }
}

void MediaDecoder::addPicture(DecodedChunk& chunk, const AVFrame* frame, double seconds) {
    const AVRational aspect = frame->sample_aspect_ratio;
    // An unknown pixel aspect counts as square.
    QImage image = converter_.convert(frame, aspect.num > 0 && aspect.den > 0 ? av_q2d(aspect) : 1.0,
                                      rotation_, pictureBox_);
    chunk.pictures.push_back({seconds, std::move(image)});
    pictureSinceSeek_ = true;
    lastPictureSeconds_ = seconds;
    // Has to come last, since `frame` may be the held picture itself. Releasing it sets its width
    // to 0, which is how the other methods see that nothing is held.
    av_frame_unref(lastBeforeTarget_);
}

// Before the end it takes as many frames as the shortest queue holds, so the tracks stay in step;
// at the end it takes the longest. Queues of 1000 and 600 frames give 600 and leave 400 waiting,
// or at the end give 1000 with the second track silent for the last 400.
void MediaDecoder::takeAlignedAudio(DecodedChunk& chunk, bool atEnd) {
    if (tracks_.empty()) {
        return;
    }
    std::size_t frames = atEnd ? 0 : SIZE_MAX;
    for (const auto& track : tracks_) {
        frames = atEnd ? std::max(frames, track->pendingFrames()) : std::min(frames, track->pendingFrames());
    }
    if (frames == 0) {
        return;
    }
    if (!audioSeconds_) {
        // Only the first chunk after opening or a seek takes its time from the first track; later
        // ones count on by the frames handed out.
        audioSeconds_ = tracks_.front()->pendingSeconds.value_or(dropBefore_);
    }
    std::size_t total = 0;
    for (const auto& track : tracks_) {
        total += static_cast<std::size_t>(track->channels);
    }
    chunk.audioSeconds = *audioSeconds_;
    // The zeros are the silence of tracks that run out first.
    chunk.audio.assign(frames * total, 0.0f);
    std::size_t offset = 0;
    for (auto& track : tracks_) {
        const auto channels = static_cast<std::size_t>(track->channels);
        const std::size_t available = std::min(frames, track->pendingFrames());
        for (std::size_t k = 0; k < available; ++k) {
            // Frame k starts at k * `total`: with tracks of 2 and 1 channels, the second track's
            // sample lands at k * 3 + 2.
            std::copy_n(&track->pending[k * channels], channels, &chunk.audio[k * total + offset]);
        }
        track->dropFront(available, sampleRate_);
        offset += channels;
    }
    *audioSeconds_ += static_cast<double>(frames) / sampleRate_;
}

} // namespace brimvale
