/*
 * Reads a media file's audio streams in process and reduces each channel to a list of window
 * peaks. Packets from the demuxer go to the reader of their stream, which decodes them, converts
 * the frames to interleaved floats and feeds the peak windows; a reader is drained before its
 * peaks are taken. The per-stream lists are then joined into one flat, equally long channel list.
 * If that reading yields nothing usable or only silence, the ffmpeg reading is tried with the same
 * options.
 */
#include "playback/TrackEnvelope.h"

#include "media/LibavInput.h"
#include "media/LibavPointers.h"
#include "media/MediaToolInput.h"

#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

namespace brimvale {

namespace {

// One audio stream: its decoder, a converter to interleaved floats at its own rate and layout, its peaks.
class TrackReader final {
public:
    // A stream without a usable decoder leaves codec_ null; decode then does nothing, so the
    // reader still holds its place in the track order.
    TrackReader(const AVStream& stream, int maxChannels)
        : channels_(std::max(stream.codecpar->ch_layout.nb_channels, 1)),
          windows_(std::min(channels_, maxChannels), trackEnvelopeWindowFrames) {
        const AVCodec* decoder = avcodec_find_decoder(stream.codecpar->codec_id);
        if (!decoder) {
            return;
        }
        std::unique_ptr<AVCodecContext, CodecCloser> codec(avcodec_alloc_context3(decoder));
        if (!codec || avcodec_parameters_to_context(codec.get(), stream.codecpar) < 0 ||
            avcodec_open2(codec.get(), decoder, nullptr) < 0) {
            return;
        }
        // Stored only once the decoder is open, so a half set up context is never used.
        codec_ = std::move(codec);
    }

    bool isOpen() const { return codec_ != nullptr; }

    // Sends one packet and measures each frame it yields. A null packet starts draining, after
    // which the decoder hands out the frames it held back. A packet the decoder rejects is skipped
    // and later ones are still tried.
    void decode(const AVPacket* packet, AVFrame* frame) {
        if (!codec_ || avcodec_send_packet(codec_.get(), packet) < 0) {
            return;
        }
        // Taking frames until none is left makes room in the decoder for the next packet.
        while (avcodec_receive_frame(codec_.get(), frame) >= 0) {
            measure(*frame);
            av_frame_unref(frame);
        }
    }

    std::vector<std::vector<float>> finish() { return windows_.finish(); }

private:
    void measure(const AVFrame& frame) {
        const int frameChannels = frame.ch_layout.nb_channels;
        if (frame.nb_samples < 1 || frameChannels < 1) {
            return;
        }
        // A stream may change its format midway, so the converter is rebuilt whenever a frame
        // differs from what it was made for.
        if (!resampler_ || frameChannels != channels_ || frame.format != inputFormat_ ||
            frame.sample_rate != inputRate_) {
            channels_ = frameChannels;
            inputFormat_ = frame.format;
            inputRate_ = frame.sample_rate;
            SwrContext* made = nullptr;
            // The layout is only read; this version of the library does not say so in its signature.
            auto* layout = const_cast<AVChannelLayout*>(&frame.ch_layout);
            // Input and output share layout and rate; only the sample format changes, so window
            // lengths stay in the stream's own frames.
            if (swr_alloc_set_opts2(&made, layout, AV_SAMPLE_FMT_FLT, frame.sample_rate, layout,
                                    static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0,
                                    nullptr) < 0 ||
                swr_init(made) < 0) {
                swr_free(&made);
                // Without a converter the next frame tries to build one again.
                resampler_.reset();
                return;
            }
            resampler_.reset(made);
        }
        // An upper bound in frames per channel: room for 1024 stereo frames means 2048 floats.
        const int room = swr_get_out_samples(resampler_.get(), frame.nb_samples);
        if (room < 1) {
            return;
        }
        samples_.resize(static_cast<std::size_t>(room) * static_cast<std::size_t>(channels_));
        auto* out = reinterpret_cast<std::uint8_t*>(samples_.data());
        // Interleaved output has a single plane, so one pointer is enough. The input comes from
        // extended_data, which lists the planes of planar audio even beyond eight channels.
        const int converted =
            swr_convert(resampler_.get(), &out, room, const_cast<const std::uint8_t**>(frame.extended_data),
                        frame.nb_samples);
        if (converted > 0) {
            windows_.addFrames(samples_.data(), static_cast<std::size_t>(converted), channels_);
        }
    }

    // Starts as the stream's declared count and then follows the frames. Declared before windows_,
    // whose initializer reads it.
    int channels_;
    PeakWindows windows_;
    std::unique_ptr<AVCodecContext, CodecCloser> codec_;
    std::unique_ptr<SwrContext, ResamplerCloser> resampler_;
    // The format and rate the current converter was built for.
    int inputFormat_ = -1;
    int inputRate_ = 0;
    // Kept between frames so that its memory is reused.
    std::vector<float> samples_;
};

} // namespace

std::optional<TrackEnvelopes> analyzeAudioTrackEnvelopes(const std::filesystem::path& file, int maxChannels,
                                                         const EnvelopeAnalysisOptions& options) {
    if (maxChannels < 1) {
        return std::nullopt;
    }
    const auto source = options.scope.empty() ? admitMediaInput(file) : admitMediaInput(file, options.scope);
    if (!source) {
        return std::nullopt;
    }
    // Declared before the format context that is given its address, so it is destroyed after it.
    // The deadline counts from here.
    LibavInterrupt interrupt{std::chrono::steady_clock::now() + options.timeout, options.shouldStop};
    std::unique_ptr<AVFormatContext, FormatCloser> format(openLocalMediaInput(*source, &interrupt));
    if (!format || avformat_find_stream_info(format.get(), nullptr) < 0) {
        return std::nullopt;
    }
    // Maps a stream index to its reader, -1 for streams that are not audio: video, audio, audio
    // gives -1, 0, 1.
    std::vector<int> streamTrack(format->nb_streams, -1);
    std::vector<std::unique_ptr<TrackReader>> readers;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            streamTrack[i] = static_cast<int>(readers.size());
            readers.push_back(std::make_unique<TrackReader>(*stream, maxChannels));
        } else {
            // The demuxer can drop these packets instead of returning them.
            format->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    if (readers.empty()) {
        return std::nullopt;
    }
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    if (!packet || !frame) {
        return std::nullopt;
    }
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        const auto index = static_cast<std::size_t>(packet->stream_index);
        // Some containers reveal streams while being read, so an index may lie beyond the map.
        if (index < streamTrack.size() && streamTrack[index] >= 0) {
            readers[static_cast<std::size_t>(streamTrack[index])]->decode(packet.get(), frame.get());
        }
        av_packet_unref(packet.get());
    }
    TrackEnvelopes result;
    for (auto& reader : readers) {
        // The null packet brings out the decoder's delayed frames, which must be measured before
        // finish.
        reader->decode(nullptr, frame.get());
        result.tracks.push_back(reader->finish());
    }
    // The container counts in AV_TIME_BASE units, microseconds: 12500000 becomes 12.5 seconds.
    if (format->duration > 0 && format->duration != AV_NOPTS_VALUE) {
        result.duration = static_cast<double>(format->duration) / AV_TIME_BASE;
    }
    return result;
}

// A skipped stream takes no channel number, so the channels after it move up. A negative
// maxChannels counts as 0 and gives an empty result.
std::vector<std::vector<float>> joinTrackChannels(const std::vector<std::vector<std::vector<float>>>& tracks,
                                                  int maxChannels) {
    const auto limit = static_cast<std::size_t>(std::max(maxChannels, 0));
    std::vector<std::vector<float>> joined;
    for (const auto& track : tracks) {
        // A stream that decoded nothing gives no channel.
        if (std::all_of(track.begin(), track.end(),
                        [](const std::vector<float>& list) { return list.empty(); })) {
            continue;
        }
        for (const auto& list : track) {
            if (joined.size() >= limit) {
                break;
            }
            joined.push_back(list);
        }
    }
    std::size_t longest = 0;
    for (const auto& list : joined) {
        longest = std::max(longest, list.size());
    }
    // With lists of 3 and 1 values, the second, holding 0.4, becomes 0.4, 0.4, 0.4. A list without
    // values is filled with zeros.
    for (auto& list : joined) {
        list.resize(longest, list.empty() ? 0.0F : list.back());
    }
    return joined;
}

std::optional<AudioMeterEnvelope> analyzeAudioEnvelope(const std::filesystem::path& file, int maxChannels,
                                                       const EnvelopeAnalysisOptions& options) {
    const auto fallback = [&] {
        return analyzeAudioEnvelopeWithFFmpeg(file, maxChannels, 2000, 500, std::nullopt, std::nullopt, {},
                                              options);
    };
    const auto read = analyzeAudioTrackEnvelopes(file, maxChannels, options);
    if (!read) {
        return fallback();
    }
    auto channels = joinTrackChannels(read->tracks, maxChannels);
    // The lists are equally long after joining, so the first one speaks for all.
    if (channels.empty() || channels.front().empty()) {
        return fallback();
    }
    const double duration = std::isfinite(read->duration) && read->duration >= 0 ? read->duration : 0;
    // Silence is checked against ffmpeg's reading; if that gives nothing, the silent result
    // stands.
    if (!hasAudibleValue(channels)) {
        if (auto heard = fallback()) {
            return heard;
        }
    }
    return AudioMeterEnvelope{duration, std::move(channels)};
}

} // namespace brimvale
