#include "playback/AudioChannelMaskState.h"

namespace brimvale {

void AudioChannelMaskState::setEnabled(std::vector<bool> enabled) {
    const std::lock_guard guard(lock_);
    enabled_ = std::move(enabled);
}

std::vector<bool> AudioChannelMaskState::enabled() const {
    const std::lock_guard guard(lock_);
    return enabled_;
}

bool AudioChannelMaskState::isEnabled(std::size_t index) const {
    const std::lock_guard guard(lock_);
    return index >= enabled_.size() || enabled_[index];
}

} // namespace brimvale
