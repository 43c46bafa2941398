/*
 * Reduces interleaved samples to one peak per channel and window. Blocks passed to addFrames need
 * not match window borders, because the running peaks and the frame count carry over between
 * calls. closeWindow appends one value to every list, so the lists stay equally long. finish comes
 * last, as it moves them out.
 */
#include "playback/AudioMeterEnvelope.h"

#include <algorithm>
#include <cmath>

namespace brimvale {

bool hasAudibleValue(const std::vector<std::vector<float>>& channels) {
    return std::any_of(channels.begin(), channels.end(), [](const std::vector<float>& list) {
        return std::any_of(list.begin(), list.end(), [](float v) { return v > envelopeSilenceThreshold; });
    });
}

PeakWindows::PeakWindows(int channels, std::size_t windowFrames)
    : windowFrames_(std::max<std::size_t>(windowFrames, 1)),
      peaks_(static_cast<std::size_t>(std::max(channels, 0))), lists_(peaks_.size()) {}

void PeakWindows::addFrames(const float* samples, std::size_t frames, int stride) {
    const std::size_t channels = peaks_.size();
    const auto step = static_cast<std::size_t>(stride);
    // A stride below the channel count would read into the next frame, so nothing is measured.
    if (channels == 0 || step < channels) {
        return;
    }
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const float* sample = samples + frame * step;
        for (std::size_t c = 0; c < channels; ++c) {
            // A NaN compares false and leaves the peak as it was.
            const float v = std::fabs(sample[c]);
            if (v > peaks_[c]) {
                peaks_[c] = v;
            }
        }
        if (++framesInWindow_ >= windowFrames_) {
            closeWindow();
        }
    }
}

void PeakWindows::closeWindow() {
    for (std::size_t c = 0; c < peaks_.size(); ++c) {
        lists_[c].push_back(std::clamp(peaks_[c], 0.0F, 1.0F));
        peaks_[c] = 0;
    }
    framesInWindow_ = 0;
}

std::vector<std::vector<float>> PeakWindows::finish() {
    // With windows of 4 frames, 10 frames leave 2 open here, which become a third value.
    if (framesInWindow_ > 0) {
        closeWindow();
    }
    return std::move(lists_);
}

} // namespace brimvale
