#pragma once

#include "playback/AudioChannelMaskState.h"

#include <cstddef>
#include <span>
#include <vector>

namespace brimvale {

// How the samples of a render block are stored.
enum class SampleEncoding { float32, int16, int32, unsupported };

// Bits per channel of 8 or more give that many bytes per sample, fewer give 1: four-byte floats are
// float32, two-byte samples (float flag or not) int16, four-byte integers int32; the rest unsupported.
SampleEncoding sampleEncodingOf(bool isFloat, int bitsPerChannel);

// One buffer of a render block: a plane of one channel, or every channel's samples frame after frame.
struct AudioPlane {
    void* data = nullptr;
    std::size_t byteSize = 0;
};

struct AudioRenderBlock {
    SampleEncoding encoding = SampleEncoding::float32;
    bool interleaved = true;
    // 0 counts as 1.
    int channelsPerFrame = 0;
    std::span<AudioPlane> planes;
    std::size_t frames = 0;
};

// Mutes on the audio path: the first two output channels carry the mean of the audible input channels,
// every further channel is silent, and the block is silent when no channel is audible. A block's channel
// m is entry `channelOffset` + m of the mask, so the tracks of one file number their channels one after
// another. Writes stay within each plane's bytes; an unsupported encoding silences planar audio and
// leaves interleaved audio as it is. Allocates only for blocks of more than 64 channels.
void mixEnabledChannels(const AudioRenderBlock& block, const AudioChannelMaskState& mask, int channelOffset);

// The device's mix of a file's sound, whose frames carry every channel of every track side by side: both
// outputs carry the mean of the audible channels, the law of mixEnabledChannels, so that tracks played
// from the file sound as loud as through a proxy, which joins them into one stream, and any number of
// them stays within full scale. A switch fades its channel in or out over `rampFrames` rather than at
// once, so that it never clicks; the first frames mixed follow the switches as they stand.
class ChannelMixer final {
public:
    ChannelMixer(int channels, int rampFrames);

    // Mixes `count` frames into `stereo` (two samples a frame), reading the switches once.
    void mix(const float* frames, std::size_t count, const AudioChannelMaskState& mask, float* stereo);

private:
    std::size_t channels_;
    float step_;
    // How far each channel's fade has come (0 off, 1 on), and the gain it gives.
    std::vector<float> fades_;
    std::vector<float> gains_;
    std::vector<float> targets_;
    bool started_ = false;
};

} // namespace brimvale
