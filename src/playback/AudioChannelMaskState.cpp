/*
 * Keeps the channel switches twice: as a list under the mutex for whole-list access, and as
 * inverted bits that isEnabled reads without it.
 */
#include "playback/AudioChannelMaskState.h"

namespace brimvale {

void AudioChannelMaskState::setEnabled(std::vector<bool> enabled) {
    const std::lock_guard guard(lock_);
    // Must come before the move, which empties the argument.
    store(enabled);
    enabled_ = std::move(enabled);
}

std::vector<bool> AudioChannelMaskState::enabled() const {
    const std::lock_guard guard(lock_);
    return enabled_;
}

bool AudioChannelMaskState::isEnabled(std::size_t index) const {
    if (index >= capacity) {
        return true;
    }
    // Index 70 tests bit 6 of word 1.
    return (off_[index / 64].load(std::memory_order_relaxed) & (std::uint64_t{1} << (index % 64))) == 0;
}

void AudioChannelMaskState::store(const std::vector<bool>& enabled) {
    for (std::size_t word = 0; word < off_.size(); ++word) {
        std::uint64_t bits = 0;
        // Entries past the list's end keep a zero bit, hence on.
        for (std::size_t bit = 0; bit < 64 && word * 64 + bit < enabled.size(); ++bit) {
            if (!enabled[word * 64 + bit]) {
                bits |= std::uint64_t{1} << bit;
            }
        }
        off_[word].store(bits, std::memory_order_relaxed);
    }
}

} // namespace brimvale
