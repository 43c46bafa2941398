/*
 * Runs ffprobe over a file, reduces its JSON to a list of audio stream layouts and decides from
 * that list which streams the preview maps. The probing functions share one path: the layouts are
 * read first, and the counts or the plan are derived from them. A failed probe and a file without
 * audio both arrive as an empty list, so both give the default plan with 0 channels. The decision
 * itself starts no process and depends on the list alone.
 */
#include "playback/ChannelPlan.h"

#include "media/MediaToolInput.h"

#include <algorithm>
#include <charconv>

namespace brimvale {

namespace {

// An unusable rate gives nothing, and the stream still stays in the list.
std::optional<int> sampleRateOf(const nlohmann::ordered_json& stream) {
    // ffprobe writes the rate as text; some writers use a number.
    if (const auto number = jsonInteger(stream, "sample_rate")) {
        // The range is checked before the cast, so the narrowing to int cannot overflow.
        return *number > 0 && *number <= 10'000'000 ? std::optional<int>(static_cast<int>(*number))
                                                    : std::nullopt;
    }
    const auto text = jsonText(stream, "sample_rate");
    int value = 0;
    if (!text || text->empty()) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text must be the number: "48000" gives 48000, while "48000 Hz" stops early at the
    // blank and gives nothing.
    if (error != std::errc() || end != text->data() + text->size() || value <= 0 || value > 10'000'000) {
        return std::nullopt;
    }
    return value;
}

} // namespace

ChannelPlan planChannels(const std::vector<AudioStreamLayout>& streams) {
    ChannelPlan plan;
    if (streams.empty()) {
        return plan;
    }
    plan.sampleRate = streams.front().sampleRate;
    const bool allMono = std::all_of(streams.begin(), streams.end(),
                                     [](const AudioStreamLayout& s) { return s.channels == 1; });
    // Six mono streams give a joined plan of 4 channels. One mono stream, or a stereo stream
    // beside a mono one, falls through to the first stream.
    if (streams.size() >= 2 && allMono) {
        plan.mapping = ChannelPlan::Mapping::joinedMonoStreams;
        plan.channels = std::min(static_cast<int>(streams.size()), ChannelPlan::maximumChannels);
        return plan;
    }
    plan.channels = std::clamp(streams.front().channels, 0, ChannelPlan::maximumChannels);
    // Kept without the upper limit: a first stream of 6 channels gives `channels` 4 and 6 here.
    plan.firstStreamChannels = std::max(streams.front().channels, 0);
    return plan;
}

std::vector<std::string> audioStreamProbeArguments(const std::filesystem::path& file) {
    std::vector<std::string> arguments{"-v", "error", "-print_format", "json", "-show_streams"};
    for (auto& argument : localInputArguments(file)) {
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

std::vector<AudioStreamLayout> probeAudioStreamsWithFFprobe(const std::filesystem::path& file,
                                                            const FfprobeOptions& options) {
    const auto document = runFfprobe(audioStreamProbeArguments(file), options);
    if (!document || !document->is_object()) {
        return {};
    }
    std::vector<AudioStreamLayout> streams;
    for (const auto* stream : jsonObjectArray(*document, "streams")) {
        const auto channels = jsonInteger(*stream, "channels");
        if (jsonText(*stream, "codec_type") == "audio" && channels && *channels > 0 && *channels <= 1024) {
            streams.push_back({static_cast<int>(*channels), sampleRateOf(*stream)});
        }
    }
    return streams;
}

std::vector<int> probeAudioStreamChannelsWithFFprobe(const std::filesystem::path& file,
                                                     const FfprobeOptions& options) {
    std::vector<int> channels;
    for (const auto& stream : probeAudioStreamsWithFFprobe(file, options)) {
        channels.push_back(stream.channels);
    }
    return channels;
}

std::optional<int> probeAudioChannelCountWithFFprobe(const std::filesystem::path& file,
                                                     const FfprobeOptions& options) {
    const auto channels = probeAudioStreamChannelsWithFFprobe(file, options);
    if (channels.empty()) {
        return std::nullopt;
    }
    int total = 0;
    for (const int count : channels) {
        // Capping at each step keeps the sum small however many streams there are: streams of 2
        // and 6 channels go 2, then 4.
        total = std::min(total + count, ChannelPlan::maximumChannels);
    }
    return total;
}

ChannelPlan probeChannelPlan(const std::filesystem::path& file, const FfprobeOptions& options) {
    return planChannels(probeAudioStreamsWithFFprobe(file, options));
}

} // namespace brimvale
