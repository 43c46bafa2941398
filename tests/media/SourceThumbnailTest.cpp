/*
 * Checks how a still picture is found for a media file: from a sidecar image, else a frame decoded
 * in process, else a frame that an ffmpeg child process writes to a temporary file. The frame time
 * and the ffmpeg command line are checked as plain functions with tables of cases. The other tests
 * share a fixture with separate card, temporary and tool folders; they fill the card, put a shell
 * script in ffmpeg's place where needed, and ask for the thumbnail. Colour, size and the script's
 * record of its arguments show which step answered, and an empty temporary folder shows that the
 * step cleaned up.
 */
#include "media/SourceThumbnail.h"

#include "MediaTestSupport.h"
#include "media/MediaToolInput.h"

#include <cmath>
#include <gtest/gtest.h>
#include <regex>

namespace brimvale {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

TEST(ThumbnailFrameTimeTest, AFifthOfTheDurationAtMostOneSecond) {
    struct Case {
        std::optional<double> duration;
        double expected;
    };
    // 10.0 would give 2.0 and is capped at 1.0. Durations up to 0.3 give the very start, while
    // 0.31 is just long enough for a fifth, 0.062. A missing, infinite or NaN duration also gives
    // 0.
    for (const auto& c : {Case{3.0, 0.6}, Case{10.0, 1.0}, Case{0.2, 0.0}, Case{0.3, 0.0}, Case{0.31, 0.062},
                          Case{std::nullopt, 0.0}, Case{INFINITY, 0.0}, Case{NAN, 0.0}}) {
        // A missing duration is printed as -1 in the failure message.
        EXPECT_NEAR(thumbnailFrameTime(c.duration), c.expected, 1e-9) << c.duration.value_or(-1);
    }
}

TEST(FfmpegThumbnailArgumentsTest, CommandLineKeepsTheInputLocalAndTheWidthAtLeast120) {
    struct Case {
        double width;
        const char* scale;
    };
    // The width is rounded to a whole number, halves upwards, and then raised to 120 if smaller:
    // 259.5 gives 260, 120.5 gives 121, and 119.4 gives 120. NaN ends at the minimum too. The -2
    // lets ffmpeg choose an even height that keeps the proportions.
    for (const auto& c :
         {Case{260, "scale=260:-2"}, Case{100, "scale=120:-2"}, Case{259.5, "scale=260:-2"},
          Case{120.5, "scale=121:-2"}, Case{119.4, "scale=120:-2"}, Case{NAN, "scale=120:-2"}}) {
        // The whole vector is compared because order matters to ffmpeg: the seek and both
        // whitelists apply to the input only when they stand before -i.
        EXPECT_EQ(
            ffmpegThumbnailArguments("/card/-clip.mov", c.width, "/tmp/brimvale-thumb-X.jpg"),
            (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-y", "-ss", "00:00:01.000",
                                      "-protocol_whitelist", "file", "-format_whitelist",
                                      std::string(mediaFormatWhitelist), "-i", "/card/-clip.mov", "-frames:v",
                                      "1", "-vf", c.scale, "-q:v", "2", "/tmp/brimvale-thumb-X.jpg"}))
            << c.width;
    }
    // A relative name that looks like an option or a protocol reaches ffmpeg as an absolute path.
    const auto arguments = ffmpegThumbnailArguments("-i", 260, "http:out.jpg");
    // Index 11 is the value that follows -i.
    EXPECT_EQ(arguments[11], (std::filesystem::current_path() / "-i").string());
    EXPECT_EQ(arguments.back(), (std::filesystem::current_path() / "http:out.jpg").string());
}

// A card folder, an empty temporary folder, and a tool folder that is the only place ffmpeg is looked for.
class SourceThumbnailTest : public ::testing::Test {
protected:
    // A skip here also keeps the test body from running, so the tests may assume that the options
    // are filled in.
    void SetUp() override {
        if (!test::hasFfmpeg()) {
            GTEST_SKIP() << "ffmpeg is not installed; the clips cannot be made";
        }
        std::filesystem::create_directories(tools / "bin");
        options.tools = ToolLocator(ToolSearchPaths{tools / "bin", {}, std::nullopt});
        options.temporaryDirectory = temporary.path();
    }

    std::filesystem::path fixture(const char* name) { return test::mediaFixtures() / name; }

    void copyFixture(const char* name, const std::string& as) {
        std::filesystem::copy_file(fixture(name), card / as,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // The bytes are the same on every run: 13, 151, 38 and so on, repeating after 251. They serve
    // as a picture or clip that no decoder accepts.
    std::string noise() {
        std::string bytes(20000, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>((i * 7919 + 13) % 251);
        }
        return bytes;
    }

    // An ffmpeg that records its arguments and writes the green picture to its last argument.
    void installRecordingFfmpeg(const std::string& extra = "") {
        // The arguments are recorded one per line before extra runs, so an extra of "exit 1" still
        // leaves the record but no picture. The empty loop leaves the last argument, the output
        // path, in $last. Extra must end with a newline to stay apart from the loop.
        test::writeScript(tools / "bin/ffmpeg", "printf '%s\\n' \"$@\" > '" + argumentsFile().string() +
                                                    "'\n" + extra + "for last; do :; done\ncp '" +
                                                    fixture("green.jpg").string() + "' \"$last\"\n");
    }

    // Kept outside the temporary folder so that the record does not spoil the checks that this
    // folder is empty.
    std::filesystem::path argumentsFile() const { return tools / "ffmpeg-arguments"; }

    std::vector<std::string> temporaryNames() const { return test::directoryNames(temporary.path()); }

    TempDir card;
    TempDir temporary;
    TempDir tools;
    SourceThumbnailOptions options;
};

struct ChainCase {
    // Also becomes the test's name suffix, so it must be unique and made of letters and digits.
    const char* name;
    // File name in the card and the fixture it is copied from ("" for undecodable bytes).
    std::vector<std::pair<std::string, std::string>> files;
    std::string media;
    QSize size;
    // '*' when the picture's colour is not distinctive.
    char colour;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const ChainCase& c, std::ostream* out) {
    *out << c.name;
}

class SourceThumbnailChainTest : public SourceThumbnailTest,
                                 public ::testing::WithParamInterface<ChainCase> {};

TEST_P(SourceThumbnailChainTest, TakesThePictureFromTheFirstStepThatHasOne) {
    const auto& c = GetParam();
    for (const auto& [name, source] : c.files) {
        if (source.empty()) {
            test::writeFile(card / name, noise());
        } else {
            copyFixture(source.c_str(), name);
        }
    }
    installRecordingFfmpeg();
    const QImage image = sourceThumbnail(card / c.media, options);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), c.size);
    if (c.colour != '*') {
        EXPECT_EQ(test::centreColour(image), c.colour);
    }
    // Colour alone cannot prove this, since the script also delivers the green picture that
    // several cases expect.
    EXPECT_FALSE(std::filesystem::exists(argumentsFile())) << "ffmpeg was started";
    EXPECT_TRUE(temporaryNames().empty());
}

// Pictures are fitted into 200 by 150 without enlarging: the 160 by 120 ones keep their size, and
// the upright clip is limited by its height to 75 by 150. In the undecodable THM case the green
// JPG is passed over, so the result is 'b' from the clip and not 'g'.
INSTANTIATE_TEST_SUITE_P(
    Steps, SourceThumbnailChainTest,
    ::testing::Values(
        ChainCase{"ThmSidecarWithoutDecodingTheClip",
                  {{"C0001.MP4", "testsrc.mp4"}, {"C0001.THM", "green.jpg"}},
                  "C0001.MP4",
                  {160, 120},
                  'g'},
        ChainCase{"LowerCaseJpgSidecar",
                  {{"A001.mov", "timed.mp4"}, {"A001.jpg", "green.jpg"}},
                  "A001.mov",
                  {160, 120},
                  'g'},
        ChainCase{"MixedCaseThmFoundInTheFolderListing",
                  {{"C0002.MP4", "testsrc.mp4"}, {"c0002.Thm", "green.jpg"}},
                  "C0002.MP4",
                  {160, 120},
                  'g'},
        ChainCase{"UndecodableThmEndsTheSidecarStepThenTheClipFrame",
                  {{"A001.MP4", "timed.mp4"}, {"A001.THM", ""}, {"A001.JPG", "green.jpg"}},
                  "A001.MP4",
                  {160, 120},
                  'b'},
        ChainCase{
            "PhotoIsItsOwnSidecarDecodedScaled", {{"IMG_1.JPG", "large.jpg"}}, "IMG_1.JPG", {200, 150}, 'y'},
        ChainCase{"InProcessFrameOfAnMp4AtAFifthOfItsDuration",
                  {{"B001.MP4", "timed.mp4"}},
                  "B001.MP4",
                  {160, 120},
                  'b'},
        ChainCase{"ShortClipSampledAtItsStart", {{"S001.MP4", "short.mp4"}}, "S001.MP4", {160, 120}, 'g'},
        ChainCase{"InProcessFrameTurnedUprightAndFitted",
                  {{"R001.MP4", "rotated.mp4"}},
                  "R001.MP4",
                  {75, 150},
                  '?'},
        ChainCase{"LargeFrameFittedIntoTheBox", {{"T001.MP4", "testsrc.mp4"}}, "T001.MP4", {200, 150}, '*'}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SourceThumbnailTest, FfmpegStepRunsWhenTheClipCannotBeDecodedInProcess) {
    test::writeFile(card / "A001.MXF", noise());
    installRecordingFfmpeg();
    const QImage image = sourceThumbnail(card / "A001.MXF", options);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(test::centreColour(image), 'g');

    const auto arguments = test::readLines(argumentsFile());
    ASSERT_EQ(arguments.size(), 19u);
    // The last argument is left out because its name differs on each run; it is matched by pattern
    // below.
    const std::vector<std::string> leading(arguments.begin(), arguments.end() - 1);
    EXPECT_EQ(leading,
              (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-y", "-ss", "00:00:01.000",
                                        "-protocol_whitelist", "file", "-format_whitelist",
                                        std::string(mediaFormatWhitelist), "-i", (card / "A001.MXF").string(),
                                        "-frames:v", "1", "-vf", "scale=260:-2", "-q:v", "2"}));
    // The folder path is escaped before it becomes part of the pattern, so a dot in it matches
    // only a dot: "a.b" turns into "a\.b". The file name must carry an upper-case UUID.
    const std::regex output(
        std::regex_replace(temporary.path().string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
        "/brimvale-thumb-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.jpg");
    EXPECT_TRUE(std::regex_match(arguments.back(), output)) << arguments.back();
    EXPECT_TRUE(temporaryNames().empty());
}

TEST_F(SourceThumbnailTest, FfmpegFailureGivesNothingAndLeavesNoTemporaryFile) {
    test::writeFile(card / "A001.MXF", noise());
    installRecordingFfmpeg("exit 1\n");
    EXPECT_TRUE(sourceThumbnail(card / "A001.MXF", options).isNull());
    // Shows that the script did run, so the null image comes from its exit status and not from a
    // tool that was not found.
    EXPECT_TRUE(std::filesystem::exists(argumentsFile()));
    EXPECT_TRUE(temporaryNames().empty());
}

TEST_F(SourceThumbnailTest, WithoutAnyFfmpegTheChainEndsWithNothingAndCreatesNoFile) {
    test::writeFile(card / "A001.MXF", noise());
    // Mode 0644 has no execute bit, so the file has the right name in the right folder but cannot
    // be run.
    test::writeFile(tools / "bin/ffmpeg", "#!/bin/sh\nexit 0\n", 0644);
    EXPECT_TRUE(sourceThumbnail(card / "A001.MXF", options).isNull());
    EXPECT_TRUE(temporaryNames().empty());
}

TEST_F(SourceThumbnailTest, HungFfmpegIsStoppedWithItsGroupAndItsFileRemoved) {
    test::writeFile(card / "A001.MXF", noise());
    const auto leaderPid = tools / "leader.pid";
    const auto helperPid = tools / "helper.pid";
    // Writes a partial picture, then hangs with a helper, deaf to the interrupt and terminate signals.
    test::writeScript(tools / "bin/ffmpeg",
                      "trap '' INT TERM\necho $$ > '" + leaderPid.string() +
                          "'\nfor last; do :; done\necho partial > \"$last\"\nsleep 60 &\necho $! > '" +
                          helperPid.string() + "'\nwait\nwait\n");
    // Long enough for the script to write both pid files, which the checks below need, and far
    // shorter than the helper's sleep of 60 seconds.
    options.ffmpegTimeout = 300ms;
    const auto started = std::chrono::steady_clock::now();
    const QImage image = sourceThumbnail(card / "A001.MXF", options);
    // The wide margin allows for a slow machine, yet a call that waited for the sleep to end would
    // still fail.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    EXPECT_TRUE(image.isNull());
    EXPECT_TRUE(temporaryNames().empty());
    // The helper inherits the ignored signals from the script, so both processes have to be killed
    // outright; ending the leader alone would leave the sleep running.
    for (const auto& file : {leaderPid, helperPid}) {
        const pid_t pid = test::readPid(file);
        ASSERT_GT(pid, 0) << file;
        EXPECT_TRUE(test::eventuallyGone(pid)) << file;
    }
}

TEST_F(SourceThumbnailTest, RealFfmpegExtractsAFrameOrFailsCleanly) {
    // Replaces the fixture's locator, which would look in the tool folder where this test installs
    // nothing.
    options.tools = ToolLocator(ToolSearchPaths{std::nullopt, {"/usr/bin"}, std::nullopt});
    copyFixture("testsrc.mp4", "C0001.MP4");
    // Called directly because sourceThumbnail would decode this clip in process and never reach
    // ffmpeg.
    const QImage frame = ffmpegThumbnail(card / "C0001.MP4", 260, options);
    ASSERT_FALSE(frame.isNull());
    // A 4:3 frame 260 wide would be 195 high, which the -2 in the scale filter turns into the even
    // 196.
    EXPECT_EQ(frame.size(), QSize(260, 196));
    EXPECT_EQ(ffmpegThumbnail(card / "C0001.MP4", 100, options).width(), 120);
    EXPECT_TRUE(temporaryNames().empty());

    test::writeFile(card / "A001.MXF", noise());
    EXPECT_TRUE(sourceThumbnail(card / "A001.MXF", options).isNull());
    EXPECT_TRUE(temporaryNames().empty());
}

} // namespace
} // namespace brimvale
