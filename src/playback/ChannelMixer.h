#pragma once

#include "playback/AudioChannelMaskState.h"

#include <cstddef>
#include <span>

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

} // namespace brimvale
