/*
 * Turns a request into an ffmpeg command line, runs it and hands back the rendered file with an
 * outcome. Sound takes one of two routes, a graph that joins mono streams or a filter on the first
 * audio stream, and both take their layout from one table. A build admits the source, creates its
 * temporary files, launches ffmpeg, waits while relaying progress, then looks for a video packet
 * in the output. A step that fails returns at once with its own outcome; the file moves into the
 * result only after the last check.
 */
#include "playback/ProxyBuild.h"

#include "media/ChildProcess.h"
#include "media/LibavInput.h"
#include "media/MediaToolInput.h"
#include "playback/ChannelMute.h"
#include "playback/FfmpegProgress.h"
#include "playback/ProxyProcessRegistry.h"

#include <algorithm>
#include <array>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

namespace brimvale {

namespace {

// ffmpeg's own messages are not read; a little is kept, the rest drained.
constexpr std::size_t proxyOutputLimit = 64 * 1024;

// Layouts without a low-frequency channel, which AAC would cut to a rumble, by channel count; their
// channels in the order ffmpeg stores and decodes them.
struct ProxyLayout {
    const char* name;
    // Shorter layouts leave the remaining entries null, so an index must stay below the layout's
    // own channel count.
    std::array<const char*, 8> channels;
};
// The row at index n - 1 has n channels. Both filter builders look rows up that way, so the order
// of the rows matters.
constexpr std::array<ProxyLayout, 8> proxyLayouts{{
    {"mono", {"FC"}},
    {"stereo", {"FL", "FR"}},
    {"3.0", {"FL", "FR", "FC"}},
    {"4.0", {"FL", "FR", "FC", "BC"}},
    {"5.0", {"FL", "FR", "FC", "BL", "BR"}},
    {"6.0", {"FL", "FR", "FC", "BC", "SL", "SR"}},
    {"7.0", {"FL", "FR", "FC", "BL", "BR", "SL", "SR"}},
    {"octagonal", {"FL", "FR", "FC", "BL", "BR", "BC", "SL", "SR"}},
}};

void append(std::vector<std::string>& to, std::vector<std::string> more) {
    for (auto& item : more) {
        to.push_back(std::move(item));
    }
}

// Channel i of the joined sound is the i-th mono stream, named explicitly: join's own order for a layout
// is not the streams' order.
std::string joinGraph(int streams) {
    const ProxyLayout& layout = proxyLayouts[static_cast<std::size_t>(streams - 1)];
    std::string inputs;
    std::string map;
    for (int i = 0; i < streams; ++i) {
        inputs += "[0:a:" + std::to_string(i) + "]";
        map += (i == 0 ? "" : "|") + std::to_string(i) + ".0-" + layout.channels[static_cast<std::size_t>(i)];
    }
    return inputs + "join=inputs=" + std::to_string(streams) + ":channel_layout=" + layout.name +
           ":map=" + map + "[aout]";
}

// Keeps each channel of one stream where it is, whatever layout the source names; AAC carries at most
// eight, so the channels from the eighth on, none of them switched, are heard together on the last.
std::string keepChannelsFilter(int channels) {
    // At least one channel is required, as a count of 0 would make the index below wrap around;
    // proxyBuildArguments checks this before calling.
    const auto kept = static_cast<std::size_t>(std::min(channels, static_cast<int>(proxyLayouts.size())));
    const ProxyLayout& layout = proxyLayouts[kept - 1];
    // Up to eight channels map one to one: three give "channelmap=map=0|1|2:channel_layout=3.0".
    if (static_cast<std::size_t>(channels) <= proxyLayouts.size()) {
        std::string map;
        for (std::size_t i = 0; i < kept; ++i) {
            map += (i == 0 ? "" : "|") + std::to_string(i);
        }
        return "channelmap=map=" + map + ":channel_layout=" + layout.name;
    }
    std::string pan = std::string("pan=") + layout.name;
    for (std::size_t i = 0; i + 1 < kept; ++i) {
        pan += "|c" + std::to_string(i) + "=c" + std::to_string(i);
    }
    // The channels sharing the last place are averaged, so that their sum cannot exceed full
    // scale. With ten channels kept is 8, three of them (c7, c8, c9) share it, and each gets a
    // gain of 1/3.
    const std::string gain =
        fixedDecimal(1.0 / static_cast<double>(channels - static_cast<int>(kept) + 1), 4);
    pan += "|c" + std::to_string(kept - 1) + "=";
    for (int i = static_cast<int>(kept) - 1; i < channels; ++i) {
        pan += (i == static_cast<int>(kept) - 1 ? "" : "+") + gain + "*c" + std::to_string(i);
    }
    return pan;
}

} // namespace

std::vector<std::string> proxyBuildArguments(const ProxyBuildRequest& request,
                                             const std::filesystem::path& progressFile,
                                             const std::filesystem::path& output) {
    // The output file already exists when generatePlaybackProxy passes its path, so -y is needed
    // for ffmpeg to write over it.
    std::vector<std::string> arguments{"-hide_banner", "-loglevel",           "error", "-nostats",
                                       "-progress",    progressFile.string(), "-y"};
    // Given ahead of the input, -ss seeks in the source instead of decoding and discarding
    // everything before the start.
    append(arguments, {"-ss", std::to_string(std::max(0, request.startSeconds))});
    append(arguments, localInputArguments(request.source));
    // A 1920x1080 picture becomes 960x540, while one 640 wide keeps its width. The -2 picks an
    // even height in proportion, which yuv420p needs, and the inner quotes keep the comma of min()
    // from ending the filter.
    append(arguments, {"-map", "0:v:0", "-vf",
                       "yadif=mode=send_frame:parity=auto:deint=interlaced,scale='min(" +
                           std::to_string(proxyMaximumWidth) + ",iw)':-2",
                       "-c:v", "libx264", "-preset", "ultrafast", "-crf", "27", "-pix_fmt", "yuv420p"});
    // The index is moved to the front of the finished file. The sample rate matches
    // MediaPlayer::sampleRate.
    append(arguments, {"-movflags", "+faststart", "-c:a", "aac", "-b:a", "256k", "-ar", "48000"});
    const auto& plan = request.plan;
    // A joined plan without channels has nothing to join and falls through to the first audio
    // stream.
    if (plan.mapping == ChannelPlan::Mapping::joinedMonoStreams && plan.channels >= 1) {
        append(arguments,
               {"-filter_complex", joinGraph(std::min(plan.channels, ChannelPlan::maximumChannels)), "-map",
                "[aout]"});
    } else {
        // The question mark makes the stream optional, so a source without sound still renders.
        append(arguments, {"-map", "0:a:0?"});
        if (plan.firstStreamChannels >= 1) {
            append(arguments, {"-af", keepChannelsFilter(plan.firstStreamChannels)});
        }
    }
    if (request.durationSeconds) {
        // As an output option, -t limits what is written: a request for 1 second renders 3.
        append(arguments, {"-t", std::to_string(std::max(proxyShortestSeconds, *request.durationSeconds))});
    }
    arguments.push_back(output.string());
    return arguments;
}

bool proxyHasVideoFrame(const std::filesystem::path& file) {
    // Carries a deadline ten seconds from now, and stays in scope until the input is closed below.
    LibavInterrupt interrupt{std::chrono::steady_clock::now() + std::chrono::seconds(10), {}};
    AVFormatContext* format = openLocalMediaInput(file, &interrupt);
    if (!format) {
        return false;
    }
    bool found = false;
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket* packet = av_packet_alloc();
    // Packets are read but not decoded, and reading stops at the first one with data on the video
    // stream. A missing stream, a failed allocation or the end of the file leaves the answer
    // false.
    while (video >= 0 && packet && !found && av_read_frame(format, packet) >= 0) {
        found = packet->stream_index == video && packet->size > 0;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return found;
}

ProxyBuildResult generatePlaybackProxy(const ProxyBuildRequest& request, const ProxyBuildOptions& options) {
    ProxyBuildResult result;
    const auto ffmpeg = options.tools.ffmpegPath();
    if (!ffmpeg) {
        // The outcome still has its initial value, noFfmpeg.
        return result;
    }
    const auto source = options.scope.empty() ? admitMediaInput(request.source)
                                              : admitMediaInput(request.source, options.scope);
    if (!source) {
        result.outcome = ProxyBuildOutcome::inputRefused;
        return result;
    }
    // Held by pointer because ownership passes to the result on success; on an early return it is
    // destroyed here, along with the progress file.
    auto output = std::make_unique<TemporaryFile>("proxy", "mp4", options.temporaryDirectory);
    const TemporaryFile progressFile("proxy-progress", "log", options.temporaryDirectory);
    if (!output->isCreated() || !progressFile.isCreated()) {
        result.outcome = ProxyBuildOutcome::temporaryFileFailed;
        return result;
    }
    ProxyBuildRequest admitted = request;
    // ffmpeg gets the path that admission returned, not the one in the request.
    admitted.source = *source;

    // Without an expected duration the total is 0 and no fractions are reported, only the 0 at the
    // start and the 1 at the end.
    const double total = options.expectedDuration.value_or(0);
    const auto reportProgress = [&] {
        if (options.progress && total > 0) {
            if (const auto ratio = parseFFmpegProgressFile(progressFile.path(), total)) {
                options.progress(*ratio);
            }
        }
    };
    if (options.progress) {
        options.progress(0);
    }
    ChildProcess child(*ffmpeg, proxyBuildArguments(admitted, progressFile.path(), output->path()));
    if (!child.isLaunched()) {
        result.outcome = ProxyBuildOutcome::launchFailed;
        return result;
    }
    if (options.onProcessStarted) {
        options.onProcessStarted(child.processId());
    }
    ChildProcessResult run;
    {
        // Declared after the child and confined to this block, so the entry is gone once the wait
        // returns and never outlives the process object it refers to.
        const ProxyProcessRegistry::Entry entry(options.registry.get(), options.token, child);
        ChildProcessOptions waiting;
        waiting.timeout = options.timeout;
        waiting.outputLimit = proxyOutputLimit;
        // Asked between polls: the progress report is read at the same pace.
        waiting.shouldCancel = [&] {
            reportProgress();
            return options.shouldCancel && options.shouldCancel();
        };
        run = child.wait(waiting);
    }
    // Cancellation and timeout are told apart before the general check, which would otherwise
    // report both as ffmpegFailed.
    if (run.cancelled) {
        result.outcome = ProxyBuildOutcome::cancelled;
        return result;
    }
    if (run.timedOut) {
        result.outcome = ProxyBuildOutcome::timedOut;
        return result;
    }
    if (!run.succeeded()) {
        result.outcome = ProxyBuildOutcome::ffmpegFailed;
        return result;
    }
    // A successful exit is not enough, since ffmpeg can end well without having written a picture.
    if (!proxyHasVideoFrame(output->path())) {
        result.outcome = ProxyBuildOutcome::noFrameWritten;
        return result;
    }
    // Picks up what ffmpeg reported after the last poll, before the final 1.
    reportProgress();
    if (options.progress) {
        options.progress(1);
    }
    result.outcome = ProxyBuildOutcome::built;
    result.file = std::move(output);
    return result;
}

} // namespace brimvale
