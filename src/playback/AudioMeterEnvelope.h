#pragma once

#include <cstddef>
#include <vector>

namespace brimvale {

// Per-channel peaks of a stretch of sound: for every channel, the largest absolute sample value of each
// window, from 0 to 1. All channels cover the same windows.
struct AudioMeterEnvelope {
    // Seconds of media the envelope stands for; 0 when unknown.
    double duration = 0;
    std::vector<std::vector<float>> channels;

    bool operator==(const AudioMeterEnvelope&) const = default;
};

// At or below this, a peak counts as silence.
inline constexpr float envelopeSilenceThreshold = 0.0005F;

// True when some value of some channel lies above the silence threshold.
bool hasAudibleValue(const std::vector<std::vector<float>>& channels);

// Folds interleaved frames into window peaks: the first `channels` samples of each frame of `stride`
// samples are measured, and a window closes on every channel at once after `windowFrames` frames.
class PeakWindows final {
public:
    PeakWindows(int channels, std::size_t windowFrames);

    void addFrames(const float* samples, std::size_t frames, int stride);
    // Closes the last, shorter window (when it holds any frame) and hands the lists over.
    std::vector<std::vector<float>> finish();

    // Frames that close the open window.
    std::size_t framesToWindowEnd() const { return windowFrames_ - framesInWindow_; }
    std::size_t windowCount() const { return lists_.empty() ? 0 : lists_.front().size(); }
    const std::vector<std::vector<float>>& lists() const { return lists_; }

private:
    void closeWindow();

    std::size_t windowFrames_;
    std::size_t framesInWindow_ = 0;
    std::vector<float> peaks_;
    std::vector<std::vector<float>> lists_;
};

} // namespace brimvale
