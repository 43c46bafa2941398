/*
 * Opens generated clips, asks for frames at given times and checks their size, rotation and
 * colour; unusable files must give a null grabber. Each test opens its own grabber and checks it
 * before use, and the clips' known colours show which frame was decoded.
 */
#include "media/FrameGrabber.h"

#include "MediaTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace brimvale {
namespace {

using test::TempDir;

class FrameGrabberTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::hasFfmpeg()) {
            GTEST_SKIP() << "ffmpeg is not installed; the clips cannot be made";
        }
    }
    std::filesystem::path fixture(const char* name) { return test::mediaFixtures() / name; }
};

TEST_F(FrameGrabberTest, DecodesTheFirstFrameAtOrAfterTheTime) {
    auto grabber = FrameGrabber::open(fixture("timed.mp4"));
    ASSERT_NE(grabber, nullptr);
    ASSERT_TRUE(grabber->durationSeconds().has_value());
    EXPECT_NEAR(*grabber->durationSeconds(), 3.0, 0.1);
    // Red until 0.5 s, blue after; the key frame before 0.6 s is still red.
    struct Case {
        double seconds;
        char colour;
    };
    // The step from 2.0 back to 0.1 makes one grabber go backwards, and 30 lies past the end of
    // the 3 s clip, where the last picture is expected instead of a null image. The frames stay at
    // 160x120 because a larger box does not enlarge them.
    for (const auto& c :
         {Case{0, 'r'}, Case{0.3, 'r'}, Case{0.6, 'b'}, Case{2.0, 'b'}, Case{0.1, 'r'}, Case{30, 'b'}}) {
        const QImage image = grabber->frameAt(c.seconds, {260, 150});
        ASSERT_FALSE(image.isNull()) << c.seconds;
        EXPECT_EQ(image.size(), QSize(160, 120)) << c.seconds;
        EXPECT_EQ(test::centreColour(image), c.colour) << c.seconds;
    }
}

TEST_F(FrameGrabberTest, ScalesToFitTheBox) {
    auto grabber = FrameGrabber::open(fixture("testsrc.mp4"));
    ASSERT_NE(grabber, nullptr);
    // The height limits the first box, 150 * 4 / 3 = 200, and the width the second, 100 * 3 / 4 =
    // 75.
    EXPECT_EQ(grabber->frameAt(0, {260, 150}).size(), QSize(200, 150));
    EXPECT_EQ(grabber->frameAt(0, {100, 100}).size(), QSize(100, 75));
}

TEST_F(FrameGrabberTest, TurnsThePictureUprightByTheDisplayMatrix) {
    auto grabber = FrameGrabber::open(fixture("rotated.mp4"));
    ASSERT_NE(grabber, nullptr);
    EXPECT_EQ(grabber->rotationDegrees(), 270);
    const QImage image = grabber->frameAt(0, {260, 150});
    // The turn swaps the sides before the picture is fitted, so the height of 150 is the limit.
    ASSERT_EQ(image.size(), QSize(75, 150));
    // Stored red-left, blue-right; a quarter turn counter-clockwise puts blue on top.
    EXPECT_EQ(test::colourName(image.pixel(37, 10)), 'b');
    EXPECT_EQ(test::colourName(image.pixel(37, 140)), 'r');
}

TEST_F(FrameGrabberTest, FilesWithoutDecodableVideoGiveNoGrabber) {
    TempDir dir;
    std::string noise(20000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) {
        // The formula gives the same bytes on each run, starting with 13 and 151, so a failure can
        // be repeated.
        noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    }
    test::writeFile(dir / "noise.mxf", noise);
    test::writeFile(dir / "empty.mp4", "");
    std::filesystem::create_directories(dir / "folder.mp4");
    // Nothing ever writes to this FIFO, so a plain blocking open would hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe.mp4").c_str(), 0644), 0);
    for (const char* name : {"noise.mxf", "empty.mp4", "folder.mp4", "pipe.mp4", "missing.mp4"}) {
        EXPECT_EQ(FrameGrabber::open(dir / name), nullptr) << name;
    }
}

} // namespace
} // namespace brimvale
