/*
 * Reads duration, track formats and container tags from a media file through libavformat. The
 * deadline and the stop callback go into one interrupt object handed to the opening call, and the
 * deadline is fixed before the file is opened. A file that can't be opened or probed gives nothing
 * at all; after that, a missing fact only leaves its field at the default.
 */
#include "media/PlatformMedia.h"

#include "media/LibavInput.h"
#include "media/MediaText.h"

#include <cmath>
#include <cstring>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace brimvale {

namespace {

struct FormatCloser {
    // avformat_close_input wants the pointer's address and sets it to null; here that is the local
    // copy.
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};

bool isQuarterTurned(const AVStream* stream) {
    std::size_t size = 0;
    const std::uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The matrix is nine 32-bit integers; shorter data must not reach the memcpy.
    if (!matrix || size < 9 * sizeof(std::int32_t)) {
        return false;
    }
    std::int32_t values[9];
    std::memcpy(values, matrix, sizeof values);
    const double angle = av_display_rotation_get(values);
    // A singular matrix yields NaN, which lround can't convert. An angle of -90 gives -1, odd and
    // so turned; 180 gives 2, even and so not.
    return std::isfinite(angle) && (std::lround(angle / 90.0) % 2) != 0;
}

PlatformVideoTrack videoTrack(const AVStream* stream) {
    PlatformVideoTrack track;
    AVRational rate = stream->avg_frame_rate;
    // The average rate may be unset, with a zero in it; the stream's base rate is then tried.
    // 30000/1001 gives about 29.97.
    if (rate.num <= 0 || rate.den <= 0) {
        rate = stream->r_frame_rate;
    }
    if (rate.num > 0 && rate.den > 0) {
        track.nominalFrameRate = static_cast<float>(av_q2d(rate));
    }
    track.displayWidth = std::abs(stream->codecpar->width);
    track.displayHeight = std::abs(stream->codecpar->height);
    if (isQuarterTurned(stream)) {
        // 1920x1080 stored with a quarter turn is displayed as 1080x1920.
        std::swap(track.displayWidth, track.displayHeight);
    }
    track.codecCode = printableFourCC(stream->codecpar->codec_tag);
    return track;
}

int pcmBits(const AVCodecParameters* parameters) {
    const bool pcm =
        parameters->codec_id >= AV_CODEC_ID_FIRST_AUDIO && parameters->codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
    // PCM codec ids run up to the first ADPCM one. Other audio gives 0, even ADPCM, for which
    // libav can report a few bits per sample.
    return pcm ? av_get_bits_per_sample(parameters->codec_id) : 0;
}

} // namespace

std::optional<PlatformMediaInfo> readPlatformMedia(const std::filesystem::path& file,
                                                   std::chrono::milliseconds timeBudget,
                                                   const std::function<bool()>& shouldStop) {
    // Declared before the format context, so it is still alive while the context closes.
    LibavInterrupt interrupt{std::chrono::steady_clock::now() + timeBudget, shouldStop};
    std::unique_ptr<AVFormatContext, FormatCloser> format(openLocalMediaInput(file, &interrupt));
    if (!format || avformat_find_stream_info(format.get(), nullptr) < 0) {
        return std::nullopt;
    }
    PlatformMediaInfo info;
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        // Durations count in microseconds: 2500000 gives 2.5 seconds.
        info.duration = static_cast<double>(format->duration) / AV_TIME_BASE;
    }
    const AVStream* audio = nullptr;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const auto type = stream->codecpar->codec_type;
        // Cover art is a picture attached to the file, not a video track.
        if (type == AVMEDIA_TYPE_VIDEO && !info.video &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            info.video = videoTrack(stream);
        } else if (type == AVMEDIA_TYPE_AUDIO && !audio) {
            // Later audio streams are ignored, so audioFormats gets at most one entry.
            audio = stream;
        }
    }
    if (audio) {
        info.audioFormats.push_back(PlatformAudioFormat{static_cast<double>(audio->codecpar->sample_rate),
                                                        pcmBits(audio->codecpar),
                                                        audio->codecpar->ch_layout.nb_channels});
    }
    const AVDictionaryEntry* entry = nullptr;
    // Passing the last entry back continues the walk after it; the initial null starts it.
    while ((entry = av_dict_get(format->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
        info.metadata.emplace_back(entry->key, entry->value);
    }
    return info;
}

} // namespace brimvale
