#pragma once

#include "playback/AudioChannelMaskState.h"
#include "playback/AudioRing.h"
#include "playback/ChannelMixer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brimvale {

class SdlAudioOutput;

struct AudioOutputOpening {
    std::unique_ptr<SdlAudioOutput> output;
    // Why the device could not be opened, when it could not.
    std::string error;
};

// The player's sound: a stereo float device whose callback takes frames of every audio track of a
// file (the tracks' channels side by side, in track order) from a ring and mixes them through the
// shared switches (ChannelMixer). Without frames in the ring it plays silence.
class SdlAudioOutput final {
public:
    // `trackChannels` lists the channels of each track (each at least 1); `mask` must outlive the output.
    static AudioOutputOpening open(std::vector<int> trackChannels, int sampleRate,
                                   const AudioChannelMaskState& mask);
    ~SdlAudioOutput();
    SdlAudioOutput(const SdlAudioOutput&) = delete;
    SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

    AudioRing& ring() { return ring_; }
    int sampleRate() const { return sampleRate_; }

    // A new output starts paused.
    void setPaused(bool paused);
    // The device went away (unplugged, its sound server ended); the clock still runs.
    bool lost() const;
    // Plays silence from now on, reading neither the ring nor the switches again: the switches may go.
    void silence();
    // Off: the switches leave the sound as it is, each track's first two channels (or its one) on the two
    // outputs, the tracks averaged.
    void setLiveMute(bool enabled) { liveMute_.store(enabled, std::memory_order_relaxed); }

    // Frames taken from the ring since the last flush: the audio clock.
    std::int64_t framesPlayed() const { return framesPlayed_.load(std::memory_order_acquire); }
    std::int64_t callbacks() const { return callbacks_.load(std::memory_order_acquire); }
    // Frames the device asks for in one callback.
    int framesPerCallback() const { return framesPerCallback_; }

    // Runs `change` while no callback runs, so the next callback sees all of it.
    void betweenCallbacks(const std::function<void()>& change);
    // Drops the queued sound and restarts the clock at 0 (after a seek); returns the frames played up to
    // that moment, so nothing heard is heard twice nor anything skipped.
    std::int64_t flush();
    // Drops the queued sound after the next `frames` (at least two callbacks' worth, which the device
    // may take before anything else is queued); returns the frames played by the end of what is kept.
    std::int64_t keepNext(std::size_t frames);

private:
    SdlAudioOutput(std::vector<int> trackChannels, int sampleRate, const AudioChannelMaskState& mask);
    static AudioOutputOpening openDevice(std::vector<int> trackChannels, int sampleRate,
                                         const AudioChannelMaskState& mask);
    static void callback(void* self, std::uint8_t* stream, int length);
    void render(float* out, std::size_t frames);

    std::vector<int> trackChannels_;
    int totalChannels_;
    int sampleRate_;
    const AudioChannelMaskState& mask_;
    AudioRing ring_;
    std::uint32_t device_ = 0;
    int framesPerCallback_ = 0;
    // Sized when the device opens so the callback never allocates.
    std::vector<float> input_;
    ChannelMixer mixer_;
    std::atomic<bool> liveMute_{true};
    std::atomic<bool> silenced_{false};
    std::atomic<std::int64_t> framesPlayed_{0};
    std::atomic<std::int64_t> callbacks_{0};
};

} // namespace brimvale
