/*
 * Checks which source makeClipThumbnail takes a picture from: a sidecar or companion image, a
 * decoder in this process, or ffmpeg as the last step. The fixture aims the options at temporary
 * folders, and ffmpeg is there only once a test has called installFfmpeg. That script leaves an
 * arguments file behind, which is how a test learns that the chain got as far as ffmpeg. The size
 * and centre colour of the result tell the sources apart.
 */
#include "preview/ClipThumbnail.h"

#include "PreviewTestSupport.h"

#include <atomic>
#include <gtest/gtest.h>

namespace brimvale {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// A card, an empty temporary folder, and a tool folder that is the only place ffmpeg is looked for.
class ClipThumbnailTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::hasProbeTools()) {
            GTEST_SKIP() << "ffmpeg, ffprobe, exiv2 or heif-enc is missing; the fixtures cannot be made";
        }
        options.tools = test::toolsIn(tools.path());
        options.temporaryDirectory = temporary.path();
        options.ffmpegTimeout = 20s;
    }

    // An ffmpeg that records its arguments, runs `extra`, and writes the green picture to its last argument.
    void installFfmpeg(const std::string& extra = "") {
        // The arguments are saved before `extra` runs, so ffmpegRan() holds even for a script that
        // then exits or hangs. `extra` must end in a newline, since the loop follows it directly.
        // That empty loop leaves the last argument, the output path, in `last`.
        test::writeScript(tools / "ffmpeg", "printf '%s\\n' \"$@\" > '" + argumentsFile().string() + "'\n" +
                                                extra + "for last; do :; done\ncp '" +
                                                test::catalogFixture("green.jpg").string() + "' \"$last\"\n");
    }
    std::filesystem::path argumentsFile() const { return tools / "ffmpeg-arguments"; }
    bool ffmpegRan() const { return std::filesystem::exists(argumentsFile()); }

    QImage thumbnail(const std::string& name) { return makeClipThumbnail(card / name, card.path(), options); }

    TempDir card;
    TempDir temporary;
    TempDir tools;
    // Set up before SetUp() runs, which then overrides the tools, the folder and the timeout; a
    // test may change them again before calling thumbnail().
    SourceThumbnailOptions options = clipThumbnailOptions();
};

struct ChainCase {
    const char* name;
    // File in the card and the fixture it is copied from ("" for bytes no reader understands).
    std::vector<std::pair<std::string, std::string>> files;
    std::string media;
    QSize size;
    // Expected centre colour as test::centreColour reports it; '*' leaves it unchecked.
    char colour;
    // Whether the chain is expected to get as far as running ffmpeg.
    bool ffmpeg;
};

// GoogleTest finds this by argument-dependent lookup and names the case in a failure, rather than
// dumping its bytes.
void PrintTo(const ChainCase& c, std::ostream* out) {
    *out << c.name;
}

class ClipThumbnailChainTest : public ClipThumbnailTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(ClipThumbnailChainTest, FirstStepWithAPictureMakesTheThumbnail) {
    const auto& c = GetParam();
    for (const auto& [name, fixture] : c.files) {
        if (fixture.empty()) {
            test::writeFile(card / name, std::string(20000, 'z'));
        } else {
            test::copyInto(test::catalogFixture(fixture.c_str()), card / name);
        }
    }
    // Installed for each case, also where it must not run: otherwise a false ffmpegRan() could
    // just mean there was no ffmpeg to start.
    installFfmpeg();
    const QImage image = thumbnail(c.media);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), c.size);
    if (c.colour != '*') {
        EXPECT_EQ(test::centreColour(image), c.colour);
    }
    EXPECT_EQ(ffmpegRan(), c.ffmpeg);
    if (c.ffmpeg) {
        const auto arguments = test::readLines(argumentsFile());
        const std::filesystem::path output = arguments.back();
        EXPECT_EQ(output.parent_path(), temporary.path());
        // rfind from position 0 can match only at the very start, so a result of 0 means the name
        // has this prefix.
        EXPECT_EQ(output.filename().string().rfind("brimvale-preview-", 0), 0u) << output;
        EXPECT_EQ(output.extension(), ".jpg");
        // ffmpeg is asked for a width of 360 and an even height that keeps the proportions. The
        // script ignores this and copies its fixture, so the picture still measures 160 by 120.
        EXPECT_NE(std::find(arguments.begin(), arguments.end(), "scale=360:-2"), arguments.end());
    }
    EXPECT_TRUE(test::previewTemporaryNames(temporary.path()).empty());
}

// Sizes give the source away where colours cannot: hd-timecode.mov alone yields 320 by 180, so 160
// by 120 for the same clip beside a THM shows that the sidecar was used.
INSTANTIATE_TEST_SUITE_P(
    Steps, ClipThumbnailChainTest,
    ::testing::Values(
        ChainCase{"ThmBesideAClip",
                  {{"C0001.MP4", "hd-timecode.mov"}, {"C0001.THM", "green.jpg"}},
                  "C0001.MP4",
                  {160, 120},
                  'g',
                  false},
        ChainCase{"JpgCompanionOfARawPhoto",
                  {{"IMG_0001.CR3", "tiny.cr3"}, {"IMG_0001.jpg", "green.jpg"}},
                  "IMG_0001.CR3",
                  {160, 120},
                  'g',
                  false},
        ChainCase{"JpegPhoto", {{"IMG_0002.JPG", "exif.jpg"}}, "IMG_0002.JPG", {160, 120}, 'g', false},
        // Qt reads TIFF only with its image format plugins installed.
        ChainCase{"TiffPhoto", {{"IMG_0005.TIF", "blue.tif"}}, "IMG_0005.TIF", {160, 120}, 'b', false},
        ChainCase{"HeicPhotoThroughLibheif",
                  {{"IMG_0003.HEIC", "photo.heic"}},
                  "IMG_0003.HEIC",
                  {64, 48},
                  'g',
                  false},
        // Its main picture is green; the red one is the preview a RAW file embeds.
        ChainCase{"RawPhotoThroughItsEmbeddedPreview",
                  {{"DSC_0004.NEF", "preview.nef"}},
                  "DSC_0004.NEF",
                  {160, 120},
                  'r',
                  false},
        ChainCase{"VideoFrameDecodedInProcess",
                  {{"A001.MOV", "hd-timecode.mov"}},
                  "A001.MOV",
                  {320, 180},
                  '*',
                  false},
        ChainCase{
            "RotatedClipStandsUpright", {{"A002.MP4", "rotated.mp4"}}, "A002.MP4", {113, 200}, '*', false},
        ChainCase{"UndecodableClipGoesToFfmpeg", {{"A003.MOV", ""}}, "A003.MOV", {160, 120}, 'g', true}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

TEST_F(ClipThumbnailTest, FailedTimedOutOrStoppedFfmpegGivesNoPictureAndLeavesNoTemporaryFile) {
    test::writeFile(card / "A001.MOV", std::string(20000, 'z'));
    struct Case {
        const char* name;
        std::string extra;
        bool stop;
    };
    // The hanging scripts write their shell's process ID and then exec sleep, which keeps that ID,
    // so the file names the very process that has to be gone afterwards.
    for (const auto& c :
         {Case{"fails", "exit 1\n", false},
          Case{"hangs", "echo $$ > '" + (tools / "pid").string() + "'\nexec sleep 60\n", false},
          Case{"is stopped", "echo $$ > '" + (tools / "pid").string() + "'\nexec sleep 60\n", true}}) {
        // A process ID left by the previous case would let the stopper act before this script has
        // started.
        std::filesystem::remove(tools / "pid");
        installFfmpeg(c.extra);
        // The stopped case gets a limit far beyond the stop, so that the stop and not the timeout
        // ends it; the hanging case is cut off after 300 ms.
        options.ffmpegTimeout = c.stop ? 60s : 300ms;
        std::atomic<bool> stop = false;
        options.shouldStop = [&] {
            return stop.load();
        };
        std::thread stopper;
        if (c.stop) {
            stopper = std::thread([&] {
                // Waits for the script to report its process ID, so the stop arrives while ffmpeg
                // is running and not before it starts.
                test::readPid(tools / "pid", 30s);
                stop = true;
            });
        }
        EXPECT_TRUE(thumbnail("A001.MOV").isNull()) << c.name;
        // Joined before `stop` goes out of scope, as the thread writes to it; destroying a thread
        // that is still joinable would also end the program.
        if (stopper.joinable()) {
            stopper.join();
        }
        EXPECT_TRUE(ffmpegRan()) << c.name;
        EXPECT_TRUE(test::previewTemporaryNames(temporary.path()).empty()) << c.name;
        // The script that exits at once writes no process ID, so there is no process to look for.
        if (std::filesystem::exists(tools / "pid")) {
            EXPECT_TRUE(test::eventuallyGone(test::readPid(tools / "pid"))) << c.name;
        }
    }
}

TEST_F(ClipThumbnailTest, WithoutFfmpegAnUndecodableClipHasNoThumbnail) {
    test::writeFile(card / "A001.MXF", std::string(20000, 'z'));
    EXPECT_TRUE(thumbnail("A001.MXF").isNull());
}

// Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a step
// that opened one could hang the test.
TEST_F(ClipThumbnailTest, FifoNamedLikeAClipOrItsSidecarHoldsNothing) {
    installFfmpeg();
    test::makeFifo(card / "A001.MOV");
    EXPECT_TRUE(thumbnail("A001.MOV").isNull());
    EXPECT_FALSE(ffmpegRan());
    test::copyInto(test::catalogFixture("hd-timecode.mov"), card / "A002.MOV");
    test::makeFifo(card / "A002.THM");
    // The FIFO in the sidecar's place is passed over and the frame comes from the clip itself,
    // hence 320 by 180.
    EXPECT_EQ(thumbnail("A002.MOV").size(), QSize(320, 180));
}

} // namespace
} // namespace brimvale
