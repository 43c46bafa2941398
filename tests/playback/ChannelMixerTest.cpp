/*
 * Runs mixEnabledChannels on small blocks built in memory and compares the samples it leaves
 * behind in the same buffers. The table cases pass through mixInterleaved and mixPlanar, which lay
 * one described frame out in either layout and hand the result back interleaved, so a single
 * expectation serves both. The mask sweep reuses the interleaved helper, while the integer,
 * unsupported and short-buffer tests build their planes by hand because their sizes and types are
 * the point. The last test reads AudioChannelMaskState directly, without mixing.
 */
#include "playback/ChannelMixer.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace brimvale {
namespace {

// One frame before and after mixing. `frame` and `mixed` hold one sample per channel and need
// `channels` entries each, since the helpers derive buffer sizes from `frame`. `channelOffset`
// shifts the mask entry that channel 0 reads, and `mask` may be shorter or longer than the channel
// count.
struct FloatCase {
    const char* name;
    int channels;
    int channelOffset;
    std::vector<bool> mask;
    std::vector<float> frame;
    std::vector<float> mixed;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FloatCase. A failing case is then reported by its name.
void PrintTo(const FloatCase& c, std::ostream* out) {
    *out << c.name;
}

// Repeats the frame `frames` times in one buffer, mixes it in place and returns that buffer.
std::vector<float> mixInterleaved(const FloatCase& c, int frames) {
    std::vector<float> samples;
    for (int k = 0; k < frames; ++k) {
        samples.insert(samples.end(), c.frame.begin(), c.frame.end());
    }
    // The plane borrows the vector's storage and is sized in bytes: three stereo frames are 6
    // floats, 24 bytes. The vector must be filled before this and not resized until the mix is
    // done.
    AudioPlane plane{samples.data(), samples.size() * sizeof(float)};
    const AudioChannelMaskState mask(c.mask);
    mixEnabledChannels(
        {SampleEncoding::float32, true, c.channels, {&plane, 1}, static_cast<std::size_t>(frames)}, mask,
        c.channelOffset);
    return samples;
}

// Gives each channel its own plane holding its value `frames` times. The frame {0.5, 0.25} over
// three frames becomes {0.5, 0.5, 0.5} and {0.25, 0.25, 0.25}.
std::vector<float> mixPlanar(const FloatCase& c, int frames) {
    std::vector<std::vector<float>> planes;
    std::vector<AudioPlane> views;
    for (const float value : c.frame) {
        planes.emplace_back(static_cast<std::size_t>(frames), value);
    }
    // The views are taken in channel order from the finished planes and point into them, so
    // `planes` must outlive the mix.
    for (auto& plane : planes) {
        views.push_back({plane.data(), plane.size() * sizeof(float)});
    }
    const AudioChannelMaskState mask(c.mask);
    mixEnabledChannels({SampleEncoding::float32, false, c.channels, views, static_cast<std::size_t>(frames)},
                       mask, c.channelOffset);
    // Weaves the planes back frame by frame, which lets the caller compare with the same list as
    // for the interleaved layout.
    std::vector<float> interleaved;
    for (int k = 0; k < frames; ++k) {
        for (const auto& plane : planes) {
            interleaved.push_back(plane[static_cast<std::size_t>(k)]);
        }
    }
    return interleaved;
}

void expectSamplesNear(const std::vector<float>& actual, const std::vector<float>& expected) {
    // A size mismatch leaves this helper before the loop can read past the shorter list. It does
    // not end the calling test, so the other layout is still checked.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-6) << "sample " << i;
    }
}

class MixTableTest : public ::testing::TestWithParam<FloatCase> {};

TEST_P(MixTableTest, BothLayoutsCarryTheMeanOfTheAudibleChannels) {
    const auto& c = GetParam();
    std::vector<float> expected;
    // Three identical frames show that the mix is applied beyond the first one.
    for (int k = 0; k < 3; ++k) {
        expected.insert(expected.end(), c.mixed.begin(), c.mixed.end());
    }
    expectSamplesNear(mixInterleaved(c, 3), expected);
    expectSamplesNear(mixPlanar(c, 3), expected);
}

// The expected value is a sum over the audible channels divided by their number. With the second
// of four muted it is (0.1 + 0.2 + 0.3) / 3 = 0.2. In the eight-channel case the four mask entries
// mute the first four, leaving (0.2 + 0.4 + 0.6 + 0.8) / 4 = 0.5. An offset of 1 makes a mono
// track read the second entry, and -3 reads from the first.
INSTANTIATE_TEST_SUITE_P(
    Masks, MixTableTest,
    ::testing::Values(
        FloatCase{"stereo, second muted", 2, 0, {true, false, true, true}, {0.5F, 0.25F}, {0.5F, 0.5F}},
        FloatCase{"stereo, both muted though 3 and 4 are on",
                  2,
                  0,
                  {false, false, true, true},
                  {0.5F, 0.25F},
                  {0, 0}},
        FloatCase{"stereo, all on", 2, 0, {true, true, true, true}, {0.5F, 0.25F}, {0.375F, 0.375F}},
        FloatCase{"mono, on", 1, 0, {true, true, true, true}, {0.5F}, {0.5F}},
        FloatCase{"mono, muted", 1, 0, {false, true, true, true}, {0.5F}, {0}},
        FloatCase{"quad, second muted",
                  4,
                  0,
                  {true, false, true, true},
                  {0.1F, 0.9F, 0.2F, 0.3F},
                  {0.2F, 0.2F, 0, 0}},
        FloatCase{"six channels, all on",
                  6,
                  0,
                  {true, true, true, true},
                  {0.1F, 0.2F, 0.3F, 0.4F, 0.5F, 0.6F},
                  {0.35F, 0.35F, 0, 0, 0, 0}},
        FloatCase{"eight channels, past the mask count as on",
                  8,
                  0,
                  {false, false, false, false},
                  {0.9F, 0.9F, 0.9F, 0.9F, 0.2F, 0.4F, 0.6F, 0.8F},
                  {0.5F, 0.5F, 0, 0, 0, 0, 0, 0}},
        FloatCase{"second mono track reads mask entry 2", 1, 1, {true, false, true, true}, {0.5F}, {0}},
        FloatCase{"second mono track, first muted", 1, 1, {false, true, true, true}, {0.5F}, {0.5F}},
        FloatCase{"stereo track after a stereo track",
                  2,
                  2,
                  {true, true, true, false},
                  {0.5F, 0.25F},
                  {0.5F, 0.5F}},
        FloatCase{"negative offset counts as 0", 2, -3, {false, true}, {0.5F, 0.25F}, {0.25F, 0.25F}}));

// Every mask over one to eight channels: outputs 1 and 2 carry the mean of the audible inputs, the rest
// is silent.
TEST(ChannelMixerTest, EveryMaskOverOneToEightChannels) {
    for (int channels = 1; channels <= 8; ++channels) {
        // Bit m of `bits` switches channel m: 5 over three channels gives {true, false, true} and
        // a mean of (0.125 + 0.375) / 2 = 0.25.
        for (unsigned bits = 0; bits < (1U << channels); ++bits) {
            std::vector<bool> mask;
            std::vector<float> frame;
            float sum = 0;
            int audible = 0;
            for (int m = 0; m < channels; ++m) {
                mask.push_back(((bits >> m) & 1U) != 0);
                // Multiples of an eighth add up in float without rounding, to at most 4.5 here.
                // Only the division can round, which is what makes the exact comparison below
                // workable.
                frame.push_back(0.125F * static_cast<float>(m + 1));
                if (mask.back()) {
                    sum += frame.back();
                    ++audible;
                }
            }
            // Mask 0 leaves no audible channel; the silence expected there must not come from
            // dividing by zero.
            const float mean = audible > 0 ? sum / static_cast<float>(audible) : 0.0F;
            std::vector<float> mixed(static_cast<std::size_t>(channels), 0.0F);
            mixed[0] = mean;
            // A mono block has no second output to write.
            if (channels > 1) {
                mixed[1] = mean;
            }
            const FloatCase c{"sweep", channels, 0, mask, frame, mixed};
            std::vector<float> twice = mixed;
            twice.insert(twice.end(), mixed.begin(), mixed.end());
            ASSERT_EQ(mixInterleaved(c, 2), twice) << channels << " channels, mask " << bits;
        }
    }
}

TEST(ChannelMixerTest, IntegerSamplesAverageTowardZeroWithinTheirRange) {
    // The frames average to -3.5, 32767 and 2.5, expected as -3, 32767 and 2. The middle pair adds
    // up to 65534, which would not fit in 16 bits.
    std::vector<std::int16_t> shorts{-3, -4, 32767, 32767, 7, -2};
    AudioPlane shortPlane{shorts.data(), shorts.size() * sizeof(std::int16_t)};
    const AudioChannelMaskState allOn;
    mixEnabledChannels({SampleEncoding::int16, true, 2, {&shortPlane, 1}, 3}, allOn, 0);
    EXPECT_EQ(shorts, (std::vector<std::int16_t>{-3, -3, 32767, 32767, 2, 2}));

    // The same limits for 32 bits: the first sum needs a wider type, and (-7 + 2) / 2 = -2.5
    // becomes -2. Each plane is 8 bytes, two samples. The third channel is muted, so its 5s
    // neither enter the mean nor survive.
    std::vector<std::int32_t> left{2147483647, -7};
    std::vector<std::int32_t> right{2147483647, 2};
    std::vector<std::int32_t> third{5, 5};
    std::vector<AudioPlane> planes{{left.data(), 8}, {right.data(), 8}, {third.data(), 8}};
    const AudioChannelMaskState firstTwo({true, true, false});
    mixEnabledChannels({SampleEncoding::int32, false, 3, planes, 2}, firstTwo, 0);
    EXPECT_EQ(left, (std::vector<std::int32_t>{2147483647, -2}));
    EXPECT_EQ(right, (std::vector<std::int32_t>{2147483647, -2}));
    EXPECT_EQ(third, (std::vector<std::int32_t>{0, 0}));
}

TEST(ChannelMixerTest, UnsupportedSamplesSilencePlanesAndLeaveInterleavedAlone) {
    // At 16 bits the first argument makes no difference; at 32 it chooses between float and
    // integer.
    EXPECT_EQ(sampleEncodingOf(true, 32), SampleEncoding::float32);
    EXPECT_EQ(sampleEncodingOf(false, 32), SampleEncoding::int32);
    EXPECT_EQ(sampleEncodingOf(true, 16), SampleEncoding::int16);
    EXPECT_EQ(sampleEncodingOf(false, 16), SampleEncoding::int16);
    EXPECT_EQ(sampleEncodingOf(false, 24), SampleEncoding::unsupported);
    EXPECT_EQ(sampleEncodingOf(true, 64), SampleEncoding::unsupported);
    EXPECT_EQ(sampleEncodingOf(false, 4), SampleEncoding::unsupported);

    std::vector<std::uint8_t> first{1, 2, 3};
    std::vector<std::uint8_t> second{4, 5, 6};
    std::vector<AudioPlane> planes{{first.data(), 3}, {second.data(), 3}};
    const AudioChannelMaskState allOn;
    // Separate planes can be zeroed byte by byte without knowing the sample format, and both are.
    mixEnabledChannels({SampleEncoding::unsupported, false, 2, planes, 3}, allOn, 0);
    EXPECT_EQ(first, (std::vector<std::uint8_t>{0, 0, 0}));
    EXPECT_EQ(second, (std::vector<std::uint8_t>{0, 0, 0}));

    std::vector<std::uint8_t> interleaved{1, 2, 3, 4, 5, 6};
    AudioPlane plane{interleaved.data(), 6};
    mixEnabledChannels({SampleEncoding::unsupported, true, 2, {&plane, 1}, 3}, allOn, 0);
    EXPECT_EQ(interleaved, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(ChannelMixerTest, WritesStayWithinTheBuffer) {
    // Five floats hold two whole stereo frames and half of a third; the block claims four frames.
    std::vector<float> samples{0.5F, 0.25F, 0.5F, 0.25F, 0.5F, 9.0F};
    // The sixth float belongs to the vector but not to the plane. Mixing the half frame as a whole
    // one would replace the 9.0 with 0.5.
    AudioPlane plane{samples.data(), 5 * sizeof(float)};
    const AudioChannelMaskState secondMuted({true, false});
    mixEnabledChannels({SampleEncoding::float32, true, 2, {&plane, 1}, 4}, secondMuted, 0);
    EXPECT_EQ(samples, (std::vector<float>{0.5F, 0.5F, 0.5F, 0.5F, 0.5F, 9.0F}));

    std::vector<float> none{0.5F, 0.25F};
    // A plane without data must not keep its neighbour from being silenced.
    AudioPlane empty{nullptr, 0};
    AudioPlane full{none.data(), sizeof(float) * 2};
    std::vector<AudioPlane> planes{full, empty};
    const AudioChannelMaskState allMuted({false, false});
    mixEnabledChannels({SampleEncoding::float32, false, 2, planes, 2}, allMuted, 0);
    EXPECT_EQ(none, (std::vector<float>{0, 0}));
}

TEST(ChannelMixerTest, TheMaskChangesBetweenBlocks) {
    AudioChannelMaskState mask;
    std::vector<float> samples{0.5F, 0.25F};
    AudioPlane plane{samples.data(), sizeof(float) * 2};
    // Replaces the switches of a default-made mask, in which everything is on, before the block is
    // mixed.
    mask.setEnabled({true, false, true, true});
    mixEnabledChannels({SampleEncoding::float32, true, 2, {&plane, 1}, 1}, mask, 0);
    EXPECT_EQ(samples, (std::vector<float>{0.5F, 0.5F}));
    EXPECT_EQ(mask.enabled(), (std::vector<bool>{true, false, true, true}));
    EXPECT_TRUE(mask.isEnabled(7));
}

// The switches the audio thread reads without a lock match the list at every index, across the words
// they are kept in, and are replaced whole by the next list.
TEST(ChannelMixerTest, EverySwitchReadsAsTheListSaysAcrossWords) {
    std::vector<bool> switches(AudioChannelMaskState::capacity + 10, true);
    // The indices sit on both sides of a multiple of 64 and near the end. For 260 to stay inside
    // the list, capacity must be at least 251.
    for (const std::size_t off : {0, 63, 64, 127, 200, 255, 260}) {
        switches[off] = false;
    }
    AudioChannelMaskState mask(switches);
    for (std::size_t index = 0; index < switches.size() + 5; ++index) {
        // Past the list, and past what the bits can hold, a switch is on.
        const bool expected =
            index >= switches.size() || index >= AudioChannelMaskState::capacity || switches[index];
        EXPECT_EQ(mask.isEnabled(index), expected) << index;
    }
    // A list of one entry must also clear what the longer list left behind: 63, 64, 200 and 255
    // were off above and read as on again.
    mask.setEnabled({false});
    EXPECT_FALSE(mask.isEnabled(0));
    for (const std::size_t index : {1, 63, 64, 200, 255}) {
        EXPECT_TRUE(mask.isEnabled(index)) << index;
    }
}

} // namespace
} // namespace brimvale
