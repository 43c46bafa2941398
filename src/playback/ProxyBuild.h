#pragma once

#include "media/TemporaryFile.h"
#include "media/ToolLocator.h"
#include "platform/Uuid.h"
#include "playback/ChannelPlan.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace brimvale {

class ProxyProcessRegistry;

// Largest proxy picture width, shortest proxy length in seconds.
inline constexpr int proxyMaximumWidth = 960;
inline constexpr int proxyShortestSeconds = 3;

// One proxy segment to render: a stretch of a clip as a small H.264/AAC file whose sound keeps the planned
// channels apart, in the plan's order, so that the player's channel switches act on it live.
struct ProxyBuildRequest {
    std::filesystem::path source;
    // Whole seconds into the source; below 0 counts as 0.
    int startSeconds = 0;
    // Absent: to the end of the source; otherwise at least three seconds.
    std::optional<int> durationSeconds;
    // How the source's audio streams are mapped: channel i of the proxy's sound is the plan's channel i.
    ChannelPlan plan;
};

// ffmpeg's arguments for a request, with its progress report and output at the given paths.
std::vector<std::string> proxyBuildArguments(const ProxyBuildRequest& request,
                                             const std::filesystem::path& progressFile,
                                             const std::filesystem::path& output);

struct ProxyBuildOptions {
    ToolLocator tools;
    // The folder being previewed: a link is followed only to a regular file beneath it. Empty: the
    // source's own folder.
    std::filesystem::path scope;
    std::filesystem::path temporaryDirectory = defaultTemporaryDirectory();
    std::chrono::milliseconds timeout{45000};
    // Seconds the build is expected to cover, for the progress fraction.
    std::optional<double> expectedDuration;
    // 0 before the launch, fractions while ffmpeg works, 1 after success; on the building thread.
    std::function<void(double)> progress;
    // Asked while ffmpeg works; true stops it.
    std::function<bool()> shouldCancel;
    // Called once, right after the launch, with the child's process id.
    std::function<void(pid_t)> onProcessStarted;
    // Where the running build is entered, under `token`, so that stopAll() can stop it. Shared: a build
    // stuck on a drive that hangs may outlive the preview that started it.
    std::shared_ptr<ProxyProcessRegistry> registry;
    platform::Uuid token;
};

enum class ProxyBuildOutcome {
    built,
    noFfmpeg,
    inputRefused,
    temporaryFileFailed,
    launchFailed,
    cancelled,
    timedOut,
    ffmpegFailed,
    // ffmpeg ended well but wrote no picture, as for a start past the end of the clip.
    noFrameWritten,
};

// The proxy file belongs to whoever holds the result: it is deleted when the result is dropped (a build
// whose preview has gone, the loser of two builds of one segment) unless it is kept.
struct ProxyBuildResult {
    ProxyBuildOutcome outcome = ProxyBuildOutcome::noFfmpeg;
    std::unique_ptr<TemporaryFile> file;

    bool succeeded() const { return outcome == ProxyBuildOutcome::built && file != nullptr; }
};

// Renders one proxy segment with ffmpeg and blocks the calling thread until it ends. Every outcome but
// `built` leaves neither the proxy nor the progress report behind.
ProxyBuildResult generatePlaybackProxy(const ProxyBuildRequest& request, const ProxyBuildOptions& options);

// Whether a rendered file holds at least one picture.
bool proxyHasVideoFrame(const std::filesystem::path& file);

} // namespace brimvale
