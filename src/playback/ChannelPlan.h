#pragma once

#include "media/FfprobeRunner.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace brimvale {

// One audio stream of a file as ffprobe lists it.
struct AudioStreamLayout {
    int channels = 0;
    std::optional<int> sampleRate;

    bool operator==(const AudioStreamLayout&) const = default;
};

// Which of a file's audio streams the preview maps, and so how many channels its sound has. A proxy's
// channel order, the channel signature in cache keys and the envelope analysis all number channels by
// this one plan, so a muted channel, its switch and its meter always name the same sound.
struct ChannelPlan {
    // Most mono streams joined into one sound, and most channels any plan counts.
    static constexpr int maximumChannels = 4;

    enum class Mapping {
        // The first audio stream alone, or nothing when the file has none ("0:a:0?").
        firstStream,
        // Two or more mono streams joined in stream order, one channel each.
        joinedMonoStreams,
    };

    Mapping mapping = Mapping::firstStream;
    // Channels of the mapped sound, at most four; 0 when no audio stream is known.
    int channels = 0;
    // Of the first mapped stream, when ffprobe gave it.
    std::optional<int> sampleRate;
    // Channels of the first stream itself, beyond the four counted too, when it is mapped alone.
    int firstStreamChannels = 0;

    bool operator==(const ChannelPlan&) const = default;
};

// Joins the mono streams when every stream is mono and there are at least two (the first four);
// otherwise maps the first stream and counts only its channels.
ChannelPlan planChannels(const std::vector<AudioStreamLayout>& streams);

// The audio streams of a file in stream order, from one ffprobe run; empty on any failure.
std::vector<AudioStreamLayout> probeAudioStreamsWithFFprobe(const std::filesystem::path& file,
                                                            const FfprobeOptions& options);
// The channel count of each audio stream in stream order; empty on any failure.
std::vector<int> probeAudioStreamChannelsWithFFprobe(const std::filesystem::path& file,
                                                     const FfprobeOptions& options);
// The channels of all audio streams together, at most four; nothing when the file lists none.
std::optional<int> probeAudioChannelCountWithFFprobe(const std::filesystem::path& file,
                                                     const FfprobeOptions& options);
// The plan of a file from one ffprobe run.
ChannelPlan probeChannelPlan(const std::filesystem::path& file, const FfprobeOptions& options);

// The arguments of the stream probe: "-v error -print_format json -show_streams" and the guarded input.
std::vector<std::string> audioStreamProbeArguments(const std::filesystem::path& file);

} // namespace brimvale
