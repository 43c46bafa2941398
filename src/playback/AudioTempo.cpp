/*
 * Changes the speed of interleaved float audio by running it through a libavfilter graph: abuffer,
 * atempo, aformat, abuffersink. make builds the graph or returns null. process then copies each
 * block in and drains whatever output is ready, which need not match the block's length. finish
 * ends the input and drains the rest, so it is called once, after the last block.
 */
#include "playback/AudioTempo.h"

#include "media/LibavPointers.h"
#include "playback/ChannelMute.h"

#include <cstring>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
}

namespace brimvale {

namespace {

struct InOutDeleter {
    void operator()(AVFilterInOut* inOut) const { avfilter_inout_free(&inOut); }
};

} // namespace

std::unique_ptr<AudioTempo> AudioTempo::make(int channels, int sampleRate, double tempo) {
    // The negated range test also rejects a NaN tempo, for which both comparisons are false.
    if (!(tempo >= 0.5 && tempo <= 2.0) || channels < 1 || sampleRate <= 0) {
        return nullptr;
    }
    // Owned from here on, so each early return below frees the graph through the destructor. The
    // graph in turn owns the source and sink contexts.
    std::unique_ptr<AudioTempo> made(new AudioTempo());
    made->channels_ = channels;
    made->sampleRate_ = sampleRate;
    made->graph_ = avfilter_graph_alloc();
    if (!made->graph_) {
        return nullptr;
    }
    made->graph_->nb_threads = 1;
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    char layoutName[64] = {};
    av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
    av_channel_layout_uninit(&layout);
    // A time base of one sample period lets timestamps count frames, as nextPts_ does.
    const std::string sourceArguments = "sample_rate=" + std::to_string(sampleRate) +
                                        ":sample_fmt=flt:channel_layout=" + layoutName + ":time_base=1/" +
                                        std::to_string(sampleRate);
    if (avfilter_graph_create_filter(&made->source_, avfilter_get_by_name("abuffer"), "in",
                                     sourceArguments.c_str(), nullptr, made->graph_) < 0 ||
        avfilter_graph_create_filter(&made->sink_, avfilter_get_by_name("abuffersink"), "out", nullptr,
                                     nullptr, made->graph_) < 0) {
        return nullptr;
    }
    std::unique_ptr<AVFilterInOut, InOutDeleter> outputs(avfilter_inout_alloc());
    std::unique_ptr<AVFilterInOut, InOutDeleter> inputs(avfilter_inout_alloc());
    if (!outputs || !inputs) {
        return nullptr;
    }
    // The names are seen from the chain: the source's output is the open end that feeds the
    // chain's input, and the sink's input takes the chain's output.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = made->source_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = made->sink_;
    // aformat pins the result to packed float at the input's rate and layout; drain relies on this
    // when it reads data[0] as interleaved samples.
    const std::string chain = "atempo=" + fixedDecimal(tempo, 4) +
                              ",aformat=sample_fmts=flt:sample_rates=" + std::to_string(sampleRate) +
                              ":channel_layouts=" + layoutName;
    // The parser takes the addresses of both lists and may change them, so the smart pointers give
    // them up first. What it leaves is freed below, whether parsing worked or not.
    AVFilterInOut* in = inputs.release();
    AVFilterInOut* out = outputs.release();
    const int parsed = avfilter_graph_parse_ptr(made->graph_, chain.c_str(), &in, &out, nullptr);
    avfilter_inout_free(&in);
    avfilter_inout_free(&out);
    if (parsed < 0 || avfilter_graph_config(made->graph_, nullptr) < 0) {
        return nullptr;
    }
    return made;
}

AudioTempo::~AudioTempo() {
    avfilter_graph_free(&graph_);
}

// The samples are copied into a frame of their own, so the caller may reuse its buffer after the
// call. Blocks must come in playing order, since the timestamps continue from one to the next: two
// blocks of 1024 frames get 0 and 1024.
bool AudioTempo::process(const float* frames, std::size_t count, std::vector<float>& out) {
    FramePointer frame(av_frame_alloc());
    if (!frame) {
        return false;
    }
    frame->format = AV_SAMPLE_FMT_FLT;
    frame->sample_rate = sampleRate_;
    frame->nb_samples = static_cast<int>(count);
    av_channel_layout_default(&frame->ch_layout, channels_);
    frame->pts = nextPts_;
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        return false;
    }
    std::memcpy(frame->data[0], frames, count * static_cast<std::size_t>(channels_) * sizeof(float));
    nextPts_ += static_cast<long long>(count);
    if (av_buffersrc_add_frame(source_, frame.get()) < 0) {
        return false;
    }
    drain(out);
    return true;
}

void AudioTempo::finish(std::vector<float>& out) {
    // A null frame marks the end of the input, which makes atempo release what it holds; the
    // source accepts no frames after that.
    if (av_buffersrc_add_frame(source_, nullptr) >= 0) {
        drain(out);
    }
}

void AudioTempo::drain(std::vector<float>& out) {
    FramePointer frame(av_frame_alloc());
    // A negative result ends the loop, both when the graph needs more input and at the end of the
    // stream.
    while (frame && av_buffersink_get_frame(sink_, frame.get()) >= 0) {
        const auto samples =
            static_cast<std::size_t>(frame->nb_samples) * static_cast<std::size_t>(channels_);
        const auto* data = reinterpret_cast<const float*>(frame->data[0]);
        out.insert(out.end(), data, data + samples);
        // The frame is reused, so its buffer has to be released before the next one is fetched.
        av_frame_unref(frame.get());
    }
}

} // namespace brimvale
