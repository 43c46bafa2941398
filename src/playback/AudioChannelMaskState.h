#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace brimvale {

// The preview's channel switches, shared by the main thread, which writes them, and the audio thread,
// which reads one entry at a time while it mixes.
class AudioChannelMaskState final {
public:
    AudioChannelMaskState() = default;
    explicit AudioChannelMaskState(std::vector<bool> enabled) : enabled_(std::move(enabled)) {}

    void setEnabled(std::vector<bool> enabled);
    std::vector<bool> enabled() const;
    // An index past the end of the list counts as enabled.
    bool isEnabled(std::size_t index) const;

private:
    mutable std::mutex lock_;
    std::vector<bool> enabled_{true, true, true, true};
};

} // namespace brimvale
