/*
 * Checks the arithmetic that cuts a clip into preview chunks, the keys that identify those chunks,
 * and the clock labels for playback times. A chunk length is derived from the clip's duration, a
 * time is mapped to its chunk on that grid, and each chunk's start leads to the next until the
 * clip ends. Most checks run from tables of cases, with missing, negative and non-finite input
 * beside ordinary values.
 */
#include "preview/PreviewSegments.h"

#include "support/NonFinite.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace brimvale {
namespace {

using testsupport::inf;
using testsupport::nan;

// Lengths come from subtractions: 60.3 - 30 is not exactly 30.3.
bool same(const PreviewChunk& a, const PreviewChunk& b) {
    // A NaN start or length makes its comparison false, so a chunk with one matches nothing, not
    // even itself.
    return std::abs(a.start - b.start) < 1e-9 && std::abs(a.length - b.length) < 1e-9;
}

bool same(const std::vector<PreviewChunk>& a, const std::vector<PreviewChunk>& b) {
    // The sizes must be compared first: this form of std::equal reads as many elements from b as a
    // holds and would run past the end of a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](auto& x, auto& y) { return same(x, y); });
}

TEST(PreviewSegmentsTest, ChunkGridCutsClipsIntoSegmentsThatCoverEverySecond) {
    struct Case {
        std::optional<double> duration;
        double at;
        double chunkDuration;
        PreviewChunk chunk;
    };
    const Case cases[] = {
        {95, 0, 30, {0, 30}},
        {95, 95, 30, {90, 5}},
        {100, 95, 30, {90, 10}},
        {91, 90.5, 30, {90, 3}}, // three seconds at least
        {5, 2, 8, {0, 5}},
        {std::nullopt, 95, 30, {90, 30}},
        {nan, 40, 30, {30, 30}},
        // A remainder under half a second joins the chunk before it, whatever time asks for it.
        {60.3, 30, 30, {30, 30.3}},
        {60.3, 60.1, 30, {30, 30.3}},
        {30.3, 0, 30, {0, 30.3}},
        {60, 60, 30, {30, 30}},
        {95, -4, 30, {0, 30}},
        {95, nan, 30, {0, 30}},
    };
    for (const auto& c : cases) {
        const std::string name =
            "duration " + std::to_string(c.duration.value_or(-1)) + " at " + std::to_string(c.at);
        EXPECT_EQ(previewChunkDuration(c.duration), c.chunkDuration) << name;
        // Takes the expected grid step from the table, so a wrong result above cannot distort this
        // check. For 95 s, time 95 falls in the step starting at 90, which leaves 5 s; for 60 s,
        // time 60 would start an empty chunk, so the one at 30 is given.
        const auto chunk = previewChunkAt(c.at, c.chunkDuration, c.duration);
        EXPECT_TRUE(same(chunk, c.chunk)) << name << ": " << chunk.start << " + " << chunk.length;
    }
}

TEST(PreviewSegmentsTest, ChainOfNextChunksStopsWhereTheClipEnds) {
    struct Case {
        double duration;
        std::vector<PreviewChunk> chain;
    };
    const Case cases[] = {
        {95, {{0, 30}, {30, 30}, {60, 30}, {90, 5}}},
        {91, {{0, 30}, {30, 30}, {60, 30}, {90, 3}}},
        {60.3, {{0, 30}, {30, 30.3}}},
        {30.3, {{0, 30.3}}},
        {5, {{0, 5}}},
    };
    for (const auto& c : cases) {
        const double chunkDuration = previewChunkDuration(c.duration);
        std::vector<PreviewChunk> chain{previewChunkAt(0, chunkDuration, c.duration)};
        while (const auto next = nextPreviewChunk(chain.back().start, chunkDuration, c.duration, false)) {
            // Ends the test if the chain never stops; the longest expected chain has four chunks.
            ASSERT_LT(chain.size(), 10u) << c.duration;
            chain.push_back(*next);
        }
        EXPECT_TRUE(same(chain, c.chain)) << c.duration << ": " << chain.size() << " chunks";
        // Every second of the clip lies in one segment: the last ends at the clip's end.
        EXPECT_GE(chain.back().start + chain.back().length, c.duration) << c.duration;
    }
    // An estimated duration stops the chain but gives whole chunks.
    EXPECT_EQ(nextPreviewChunk(0, 30, 40, true), (PreviewChunk{30, 30}));
    // With no duration, or one of zero, there is no next chunk, estimated or not.
    EXPECT_FALSE(nextPreviewChunk(0, 30, std::nullopt, false));
    EXPECT_FALSE(nextPreviewChunk(0, 30, 0, true));
}

TEST(PreviewSegmentsTest, KeysNameClipSelectionAndWholeSecondOfTheChunk) {
    EXPECT_EQ(previewSegmentPlaybackKey("/media/CARD/CLIP0001.MXF", "11", 60),
              "/media/CARD/CLIP0001.MXF#ch11#t60");
    EXPECT_EQ(previewSegmentPlaybackKey("a", "1011", 90.9), "a#ch1011#t90");
    EXPECT_EQ(previewSegmentPlaybackKey("a", "10", nan), "a#ch10#t0");
    // The channel selection alone must separate two keys for the same clip and second.
    EXPECT_NE(previewSegmentPlaybackKey("a", "10", 30), previewSegmentPlaybackKey("a", "11", 30));

    // A proxy carries every channel, so its key names them all on.
    const auto choice = makePreviewChannelChoice(ChannelPlan{});
    EXPECT_EQ(choice.plan.channels, 2);
    EXPECT_EQ(choice.signature, "11");
    const auto quad =
        makePreviewChannelChoice(ChannelPlan{ChannelPlan::Mapping::joinedMonoStreams, 4, 48000});
    EXPECT_EQ(quad.signature, "1111");
}

TEST(PreviewSegmentsTest, TimeLabelsReadClockTimeAndTakeNoNonsense) {
    // Fractions are cut, not rounded, and hours appear only from 3600 s. Infinity reads as zero,
    // but a huge finite time stops at 1e12 s: 277777777 h, 46 min and 40 s.
    const std::pair<double, const char*> cases[] = {
        {0, "00:00"},
        {5, "00:05"},
        {59.9, "00:59"},
        {3599, "59:59"},
        {3600, "1:00:00"},
        {3725.5, "1:02:05"},
        {-3, "00:00"},
        {nan, "00:00"},
        {inf, "00:00"},
        {-inf, "00:00"},
        {1e300, "277777777:46:40"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(playbackTimeLabel(seconds), text) << seconds;
    }
}

} // namespace
} // namespace brimvale
