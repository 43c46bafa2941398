#pragma once

#include <memory>
#include <vector>

struct AVFilterGraph;
struct AVFilterContext;

namespace brimvale {

// Plays interleaved float sound faster or slower with its pitch kept (libavfilter's atempo).
class AudioTempo final {
public:
    // Tempos from 0.5 to 2 only; nullptr otherwise or when the filter cannot be set up.
    static std::unique_ptr<AudioTempo> make(int channels, int sampleRate, double tempo);
    ~AudioTempo();
    AudioTempo(const AudioTempo&) = delete;
    AudioTempo& operator=(const AudioTempo&) = delete;

    // Feeds `count` frames and appends the sound ready so far to `out`; false when the filter fails.
    bool process(const float* frames, std::size_t count, std::vector<float>& out);
    // The sound still held back, at the end of the input.
    void finish(std::vector<float>& out);

private:
    AudioTempo() = default;
    void drain(std::vector<float>& out);

    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    int channels_ = 0;
    int sampleRate_ = 0;
    long long nextPts_ = 0;
};

} // namespace brimvale
