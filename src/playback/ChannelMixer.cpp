/*
 * Mixes the enabled channels down to one mean value that goes to the first two output channels.
 * There are two independent ways. mixEnabledChannels rewrites a block in place, choosing a
 * template by sample type and memory layout, and switches channels abruptly at block borders.
 * ChannelMixer::mix adds to a separate stereo buffer and keeps a fade position per channel between
 * calls, so a switch moves gradually. Both ask AudioChannelMaskState once per channel and block,
 * so one block uses one set of switches.
 */
#include "playback/ChannelMixer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace brimvale {

namespace {

// The indexes of the audible channels of one block.
class AudibleChannels final {
public:
    // Up to 64 channels fit the fixed array, so the usual block needs no allocation; more go to
    // the vector. The offset shifts only the switch that is asked: with offset 2, channel 1
    // follows switch 3 but is stored as 1. A negative offset counts as 0.
    AudibleChannels(int channels, const AudioChannelMaskState& mask, int channelOffset) {
        if (channels > static_cast<int>(fixed_.size())) {
            spill_.resize(static_cast<std::size_t>(channels));
        }
        int* audible = spill_.empty() ? fixed_.data() : spill_.data();
        const auto offset = static_cast<std::size_t>(std::max(channelOffset, 0));
        for (int m = 0; m < channels; ++m) {
            if (mask.isEnabled(offset + static_cast<std::size_t>(m))) {
                audible[count_++] = m;
            }
        }
        indexes_ = std::span<const int>(audible, count_);
    }

    std::span<const int> indexes() const { return indexes_; }

private:
    std::array<int, 64> fixed_{};
    std::vector<int> spill_;
    std::size_t count_ = 0;
    // Points into this object's own storage, so a copy would still refer to the original's array.
    std::span<const int> indexes_;
};

template <typename Sample> struct MeanOf;

template <> struct MeanOf<float> {
    float sum = 0;
    void add(float v) { sum += v; }
    // The count is 0 when no audible channel holds a sample at this position; the result is then
    // silence instead of a division by zero.
    float of(int count) const { return count > 0 ? sum / static_cast<float>(count) : 0.0F; }
};

// The sum is 64 bits wide so that adding many 32-bit samples cannot overflow. The division drops
// the fraction towards zero: -3 over 2 channels gives -1.
template <typename Integer> struct IntegerMean {
    std::int64_t sum = 0;
    void add(Integer v) { sum += v; }
    Integer of(int count) const {
        if (count == 0) {
            return 0;
        }
        const std::int64_t mean = sum / count;
        return static_cast<Integer>(std::clamp<std::int64_t>(mean, std::numeric_limits<Integer>::min(),
                                                             std::numeric_limits<Integer>::max()));
    }
};

template <> struct MeanOf<std::int16_t> : IntegerMean<std::int16_t> {};
template <> struct MeanOf<std::int32_t> : IntegerMean<std::int32_t> {};

// True when the whole sample lies inside the plane: 10 bytes hold 16-bit samples 0 to 4, as sample
// 5 would need 12.
template <typename Sample> bool holds(const AudioPlane& plane, std::size_t index) {
    return plane.data != nullptr && (index + 1) * sizeof(Sample) <= plane.byteSize;
}

// Copies bytes rather than casting the pointer, so the plane's data needs no particular alignment.
template <typename Sample> Sample read(const AudioPlane& plane, std::size_t index) {
    Sample value;
    std::memcpy(&value, static_cast<const std::byte*>(plane.data) + index * sizeof(Sample), sizeof(Sample));
    return value;
}

template <typename Sample> void write(const AudioPlane& plane, std::size_t index, Sample value) {
    std::memcpy(static_cast<std::byte*>(plane.data) + index * sizeof(Sample), &value, sizeof(Sample));
}

// Each plane carries one channel, so frame k is sample k of every plane. The mean is complete
// before anything is written, which is what allows mixing in place.
template <typename Sample>
void mixPlanar(std::span<AudioPlane> planes, std::size_t used, std::span<const int> audible,
               std::size_t frames) {
    for (std::size_t k = 0; k < frames; ++k) {
        MeanOf<Sample> mean;
        int count = 0;
        for (const int m : audible) {
            const auto plane = static_cast<std::size_t>(m);
            // A plane too short for this frame is left out of both the sum and the count, so it
            // does not pull the mean down.
            if (plane < used && holds<Sample>(planes[plane], k)) {
                mean.add(read<Sample>(planes[plane], k));
                ++count;
            }
        }
        const Sample value = mean.of(count);
        for (std::size_t plane = 0; plane < used; ++plane) {
            if (holds<Sample>(planes[plane], k)) {
                write<Sample>(planes[plane], k, plane < 2 ? value : Sample{});
            }
        }
    }
}

// As in mixPlanar, but a frame's channels lie side by side in one buffer. With 4 channels holding
// 2, 9, 4, 1 and channels 0 and 2 audible, the mean is 3 and the frame becomes 3, 3, 0, 0.
template <typename Sample>
void mixInterleaved(const AudioPlane& buffer, std::size_t channels, std::span<const int> audible,
                    std::size_t frames) {
    for (std::size_t k = 0; k < frames; ++k) {
        const std::size_t base = k * channels;
        MeanOf<Sample> mean;
        int count = 0;
        for (const int m : audible) {
            if (holds<Sample>(buffer, base + static_cast<std::size_t>(m))) {
                mean.add(read<Sample>(buffer, base + static_cast<std::size_t>(m)));
                ++count;
            }
        }
        const Sample value = mean.of(count);
        for (std::size_t m = 0; m < channels; ++m) {
            if (holds<Sample>(buffer, base + m)) {
                write<Sample>(buffer, base + m, m < 2 ? value : Sample{});
            }
        }
    }
}

void silence(const AudioPlane& plane) {
    if (plane.data != nullptr) {
        std::memset(plane.data, 0, plane.byteSize);
    }
}

} // namespace

// Decides by whole bytes per sample: 24 bits give 3 bytes and 8 bits give 1, and neither has a
// mixing routine.
SampleEncoding sampleEncodingOf(bool isFloat, int bitsPerChannel) {
    const int bytes = bitsPerChannel >= 8 ? bitsPerChannel / 8 : 1;
    if (bytes == 2) {
        return SampleEncoding::int16;
    }
    if (bytes == 4) {
        return isFloat ? SampleEncoding::float32 : SampleEncoding::int32;
    }
    return SampleEncoding::unsupported;
}

void mixEnabledChannels(const AudioRenderBlock& block, const AudioChannelMaskState& mask, int channelOffset) {
    if (block.frames < 1 || block.planes.empty()) {
        return;
    }
    const int channels = std::max(block.channelsPerFrame, 1);
    const AudibleChannels audible(channels, mask, channelOffset);
    // Planes beyond the channel count are left untouched, and missing planes are never indexed.
    const std::size_t used = std::min(block.planes.size(), static_cast<std::size_t>(channels));
    // Zero bytes mean silence for float and signed integer samples alike, so this needs no look at
    // the encoding.
    if (audible.indexes().empty()) {
        for (std::size_t plane = 0; plane < used; ++plane) {
            silence(block.planes[plane]);
        }
        return;
    }
    const auto c = static_cast<std::size_t>(channels);
    if (block.interleaved) {
        switch (block.encoding) {
        case SampleEncoding::float32:
            return mixInterleaved<float>(block.planes[0], c, audible.indexes(), block.frames);
        case SampleEncoding::int16:
            return mixInterleaved<std::int16_t>(block.planes[0], c, audible.indexes(), block.frames);
        case SampleEncoding::int32:
            return mixInterleaved<std::int32_t>(block.planes[0], c, audible.indexes(), block.frames);
        case SampleEncoding::unsupported:
            return;
        }
        return;
    }
    switch (block.encoding) {
    case SampleEncoding::float32:
        return mixPlanar<float>(block.planes, used, audible.indexes(), block.frames);
    case SampleEncoding::int16:
        return mixPlanar<std::int16_t>(block.planes, used, audible.indexes(), block.frames);
    case SampleEncoding::int32:
        return mixPlanar<std::int32_t>(block.planes, used, audible.indexes(), block.frames);
    case SampleEncoding::unsupported:
        for (std::size_t plane = 0; plane < used; ++plane) {
            silence(block.planes[plane]);
        }
        return;
    }
}

// Each frame moves a fade by one step, so a full fade lasts rampFrames frames: 480 gives steps of
// 1/480. Both arguments are raised to at least 1, which keeps the division defined.
ChannelMixer::ChannelMixer(int channels, int rampFrames)
    : channels_(static_cast<std::size_t>(std::max(channels, 1))),
      step_(1.0F / static_cast<float>(std::max(rampFrames, 1))), fades_(channels_, 0.0F),
      gains_(channels_, 0.0F), targets_(channels_, 0.0F) {}

// Expects channels_ interleaved samples per input frame and room for 2 * count floats in the
// output. The output is added to, so it must already hold valid samples or zeros.
void ChannelMixer::mix(const float* frames, std::size_t count, const AudioChannelMaskState& mask,
                       float* stereo) {
    for (std::size_t c = 0; c < channels_; ++c) {
        targets_[c] = mask.isEnabled(c) ? 1.0F : 0.0F;
    }
    // The first block starts at its targets; otherwise enabled channels would fade in from the
    // initial zeros.
    if (!started_) {
        fades_ = targets_;
        gains_ = targets_;
        started_ = true;
    }
    for (std::size_t k = 0; k < count; ++k) {
        float sum = 0;
        float weight = 0;
        for (std::size_t c = 0; c < channels_; ++c) {
            float& fade = fades_[c];
            // min and max land exactly on the target, so this exact comparison ends the fade, and
            // the cosine is computed only while a fade moves. A switch flipped halfway turns
            // around from the current position. Position 0.25 gives a gain of about 0.15.
            if (fade != targets_[c]) {
                fade = fade < targets_[c] ? std::min(fade + step_, targets_[c])
                                          : std::max(fade - step_, targets_[c]);
                // A raised cosine: it leaves and reaches each end without a bend, so the fade adds no
                // step of its own to the sound's.
                gains_[c] = 0.5F - 0.5F * std::cos(std::numbers::pi_v<float> * fade);
            }
            const float gain = gains_[c];
            sum += gain * frames[k * channels_ + c];
            // Dividing by the summed gains keeps this a mean during a fade: as one of two channels
            // goes out, the weight slides from 2 to 1 and the result glides to the remaining
            // channel.
            weight += gain;
        }
        // Below one channel's worth the mean becomes a fade, down to silence when every switch is off.
        const float value = sum / std::max(weight, 1.0F);
        stereo[2 * k] += value;
        stereo[2 * k + 1] += value;
    }
}

} // namespace brimvale
