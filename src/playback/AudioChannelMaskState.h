#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace brimvale {

// The preview's channel switches, shared by the main thread, which writes them, and the audio thread,
// which reads one entry at a time while it mixes. The audio thread's reads take no lock: the switches
// are also kept as bits in atomic words.
class AudioChannelMaskState final {
public:
    // Switches beyond this many count as on.
    static constexpr std::size_t capacity = 256;

    AudioChannelMaskState() { store(enabled_); }
    explicit AudioChannelMaskState(std::vector<bool> enabled) : enabled_(std::move(enabled)) {
        store(enabled_);
    }

    void setEnabled(std::vector<bool> enabled);
    std::vector<bool> enabled() const;
    // An index past the end of the list counts as enabled. Lock-free.
    bool isEnabled(std::size_t index) const;

private:
    void store(const std::vector<bool>& enabled);

    mutable std::mutex lock_;
    std::vector<bool> enabled_{true, true, true, true};
    // A set bit is a switch that is off.
    std::array<std::atomic<std::uint64_t>, capacity / 64> off_{};
};

} // namespace brimvale
