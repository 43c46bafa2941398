/*
 * Moves audio frames through a circular buffer between one writer and one reader. The two indexes
 * count frames rather than slots, so their difference is the queued amount and full and empty stay
 * distinct; the slot is the count modulo the capacity. Each side copies first and then publishes
 * its own index with release order, which the other side loads with acquire.
 */
#include "playback/AudioRing.h"

#include <algorithm>
#include <cstring>

namespace brimvale {

namespace {

// Runs `copy(slot, offset, run)` over the storage runs of `count` frames from frame `first`, split where
// the storage wraps.
template <typename Copy>
void forEachRun(std::size_t first, std::size_t count, std::size_t capacity, Copy copy) {
    // With capacity 8, 5 frames from frame 6 take slots 6 and 7, then slots 0 to 2.
    for (std::size_t done = 0; done < count;) {
        const std::size_t slot = (first + done) % capacity;
        const std::size_t run = std::min(count - done, capacity - slot);
        copy(slot, done, run);
        done += run;
    }
}

} // namespace

AudioRing::AudioRing(int channels, std::size_t capacityFrames)
    : channels_(std::max(channels, 1)), capacityFrames_(std::max<std::size_t>(capacityFrames, 1)),
      samples_(capacityFrames_ * static_cast<std::size_t>(channels_)) {}

std::size_t AudioRing::freeFrames() const {
    // The acquire pairs with the release in read(), so a slot counts as free only once its frames
    // are copied out. An outdated read index merely makes the space look smaller.
    return capacityFrames_ -
           (written_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
}

std::size_t AudioRing::availableFrames() const {
    return written_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed);
}

std::size_t AudioRing::write(const float* frames, std::size_t count) {
    const std::size_t written = written_.load(std::memory_order_relaxed);
    const std::size_t n = std::min(count, freeFrames());
    const auto channels = static_cast<std::size_t>(channels_);
    forEachRun(written, n, capacityFrames_, [&](std::size_t slot, std::size_t offset, std::size_t run) {
        std::memcpy(&samples_[slot * channels], frames + offset * channels, run * channels * sizeof(float));
    });
    // Published after the copy; earlier, the reader could take slots that are not filled yet.
    written_.store(written + n, std::memory_order_release);
    return n;
}

std::size_t AudioRing::read(float* frames, std::size_t count) {
    const std::size_t read = read_.load(std::memory_order_relaxed);
    const std::size_t n = std::min(count, availableFrames());
    const auto channels = static_cast<std::size_t>(channels_);
    forEachRun(read, n, capacityFrames_, [&](std::size_t slot, std::size_t offset, std::size_t run) {
        std::memcpy(frames + offset * channels, &samples_[slot * channels], run * channels * sizeof(float));
    });
    read_.store(read + n, std::memory_order_release);
    return n;
}

std::size_t AudioRing::keepFirst(std::size_t frames) {
    const std::size_t kept = std::min(frames, availableFrames());
    // Moves the write index back: read 10, written 18 and 3 frames to keep give written 13.
    written_.store(read_.load(std::memory_order_acquire) + kept, std::memory_order_release);
    return kept;
}

void AudioRing::clear() {
    read_.store(written_.load(std::memory_order_acquire), std::memory_order_release);
}

} // namespace brimvale
