#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace brimvale {

// Interleaved float frames handed from one decoding thread to the audio callback without a lock: one
// writer and one reader, each moving only its own index. Allocates only when constructed.
class AudioRing final {
public:
    AudioRing(int channels, std::size_t capacityFrames);

    int channels() const { return channels_; }
    std::size_t capacityFrames() const { return capacityFrames_; }

    // Writer side: copies as many whole frames as fit and returns how many it copied.
    std::size_t write(const float* frames, std::size_t count);
    std::size_t freeFrames() const;

    // Reader side: copies up to `count` frames and returns how many there were.
    std::size_t read(float* frames, std::size_t count);
    std::size_t availableFrames() const;

    // Drops every queued frame. Only while neither side runs (the callback is locked out).
    void clear();
    // Drops the queued frames after the first `frames`; returns how many are kept. Only while neither side
    // runs.
    std::size_t keepFirst(std::size_t frames);

private:
    int channels_;
    std::size_t capacityFrames_;
    std::vector<float> samples_;
    // Frames written and read since the start; the difference is what is queued.
    std::atomic<std::size_t> written_{0};
    std::atomic<std::size_t> read_{0};
};

} // namespace brimvale
