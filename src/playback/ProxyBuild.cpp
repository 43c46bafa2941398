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
constexpr std::array<const char*, 4> joinedLayouts{"mono", "stereo", "3.0", "quad"};

void append(std::vector<std::string>& to, std::vector<std::string> more) {
    for (auto& item : more) {
        to.push_back(std::move(item));
    }
}

} // namespace

std::optional<std::string> ProxyBuildRequest::audioFilter() const {
    return makePreviewAudioFilter(channelEnabled, plan.channels);
}

std::vector<std::string> proxyBuildArguments(const ProxyBuildRequest& request,
                                             const std::filesystem::path& progressFile,
                                             const std::filesystem::path& output) {
    std::vector<std::string> arguments{"-hide_banner", "-loglevel",           "error", "-nostats",
                                       "-progress",    progressFile.string(), "-y"};
    // The sound is always made from the source, the last input.
    std::string soundInput = "0";
    if (request.picturesFrom) {
        append(arguments, localInputArguments(*request.picturesFrom));
        soundInput = "1";
    }
    append(arguments, {"-ss", std::to_string(std::max(0, request.startSeconds))});
    append(arguments, localInputArguments(request.source));
    if (request.picturesFrom) {
        append(arguments, {"-map", "0:v:0", "-c:v", "copy"});
    } else {
        append(arguments, {"-map", "0:v:0", "-vf",
                           "yadif=mode=send_frame:parity=auto:deint=interlaced,scale='min(" +
                               std::to_string(proxyMaximumWidth) + ",iw)':-2",
                           "-c:v", "libx264", "-preset", "ultrafast", "-crf", "27", "-pix_fmt", "yuv420p"});
    }
    append(arguments, {"-movflags", "+faststart", "-c:a", "aac", "-b:a", "256k", "-ac", "2", "-ar", "48000"});
    const auto filter = request.audioFilter();
    const auto& plan = request.plan;
    if (plan.mapping == ChannelPlan::Mapping::joinedMonoStreams && plan.channels >= 1) {
        const int joined = std::min(plan.channels, ChannelPlan::maximumChannels);
        std::string graph;
        for (int i = 0; i < joined; ++i) {
            graph += "[" + soundInput + ":a:" + std::to_string(i) + "]";
        }
        graph += "join=inputs=" + std::to_string(joined) +
                 ":channel_layout=" + joinedLayouts[static_cast<std::size_t>(joined - 1)];
        if (filter) {
            graph += "," + *filter;
        }
        append(arguments, {"-filter_complex", graph + "[aout]", "-map", "[aout]"});
    } else {
        append(arguments, {"-map", soundInput + ":a:0?"});
        if (filter) {
            append(arguments, {"-af", *filter});
        }
    }
    if (request.durationSeconds) {
        append(arguments, {"-t", std::to_string(std::max(proxyShortestSeconds, *request.durationSeconds))});
    }
    arguments.push_back(output.string());
    return arguments;
}

bool proxyHasVideoFrame(const std::filesystem::path& file) {
    LibavInterrupt interrupt{std::chrono::steady_clock::now() + std::chrono::seconds(10), {}};
    AVFormatContext* format = openLocalMediaInput(file, &interrupt);
    if (!format) {
        return false;
    }
    bool found = false;
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket* packet = av_packet_alloc();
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
        return result;
    }
    const auto source = options.scope.empty() ? admitMediaInput(request.source)
                                              : admitMediaInput(request.source, options.scope);
    if (!source) {
        result.outcome = ProxyBuildOutcome::inputRefused;
        return result;
    }
    auto output = std::make_unique<TemporaryFile>("proxy", "mp4", options.temporaryDirectory);
    const TemporaryFile progressFile("proxy-progress", "log", options.temporaryDirectory);
    if (!output->isCreated() || !progressFile.isCreated()) {
        result.outcome = ProxyBuildOutcome::temporaryFileFailed;
        return result;
    }
    ProxyBuildRequest admitted = request;
    admitted.source = *source;
    if (request.picturesFrom) {
        // The application's own proxy, in its temporary folder rather than the source's.
        admitted.picturesFrom = admitMediaInput(*request.picturesFrom);
        if (!admitted.picturesFrom) {
            result.outcome = ProxyBuildOutcome::inputRefused;
            return result;
        }
    }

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
    if (!proxyHasVideoFrame(output->path())) {
        result.outcome = ProxyBuildOutcome::noFrameWritten;
        return result;
    }
    reportProgress();
    if (options.progress) {
        options.progress(1);
    }
    result.outcome = ProxyBuildOutcome::built;
    result.file = std::move(output);
    return result;
}

} // namespace brimvale
