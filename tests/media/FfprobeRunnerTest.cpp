/*
 * Runs small shell scripts in place of ffprobe and checks which output is accepted as JSON and how
 * much of it is kept; a last test compares the argument lists for the real tool. withFake writes
 * the script into a temporary folder and returns options whose locator looks there, and runFfprobe
 * is then called with them. The result is either the parsed document or nullopt, so tests check
 * that it exists before looking inside.
 */
#include "media/FfprobeRunner.h"

#include "MediaTestSupport.h"
#include "media/MediaToolInput.h"

#include <gtest/gtest.h>

namespace brimvale {
namespace {

using test::TempDir;

class FfprobeRunnerTest : public ::testing::Test {
protected:
    // Each call writes to the same path, so options from an earlier call would run the newest
    // body; a case has to finish its run before the next one is set up.
    FfprobeOptions withFake(const std::string& body) {
        test::writeScript(tools / "ffprobe", body);
        FfprobeOptions options;
        options.tools = ToolLocator(ToolSearchPaths{tools.path(), {}, std::nullopt});
        options.timeout = std::chrono::seconds(20);
        return options;
    }
    TempDir tools;
};

TEST_F(FfprobeRunnerTest, OutputIsParsedInDocumentOrderOnlyAfterASuccessfulRun) {
    // Two of the failing cases print valid JSON before they exit with 1 or are killed, so it is
    // the way the process ended that rejects them, not the parser.
    const struct {
        const char* name;
        const char* body;
        bool parsed;
    } cases[] = {
        {"object", "echo '{\"z\":1,\"a\":{\"tags\":{}}}'\n", true},
        {"valid JSON, exit status 1", "echo '{\"a\":1}'; exit 1\n", false},
        {"not JSON", "echo 'Invalid data found'\n", false},
        {"killed", "echo '{\"a\":1}'; kill -9 $$\n", false},
    };
    for (const auto& c : cases) {
        const auto output = runFfprobe({"-v", "error"}, withFake(c.body));
        EXPECT_EQ(output.has_value(), c.parsed) << c.name;
        if (output && c.parsed) {
            // The script prints z before a. A container that sorts its keys would give a first.
            EXPECT_EQ(output->begin().key(), "z") << c.name;
        }
    }
}

TEST_F(FfprobeRunnerTest, LargeOutputIsReadWhole) {
    // About 450 KB of streams with tags on standard output, and 600 KB of noise on standard error.
    const auto output = runFfprobe(
        {}, withFake("head -c 600000 /dev/zero | tr '\\0' x >&2\n"
                     "awk 'BEGIN { printf \"{\\\"streams\\\":[\"; for (i = 0; i < 4000; i++)"
                     " printf \"{\\\"index\\\":%d,\\\"tags\\\":{\\\"a\\\":\\\"0123456789abcdefghij0123456789"
                     "abcdefghij0123456789abcdefghij0123456789abcdefghij0123456789abcdefghij\\\"}},\", i;"
                     " printf \"{\\\"tags\\\":{\\\"timecode\\\":\\\"01:00:00:00\\\"}}]}\" }'\n"));
    ASSERT_TRUE(output);
    // The loop prints 4000 streams, each followed by a comma, and one more closes the list. The
    // timecode sits in that last one, index 4000, so it is found only if nothing was cut off.
    EXPECT_EQ((*output)["streams"].size(), 4001u);
    EXPECT_EQ((*output)["streams"][4000]["tags"]["timecode"], "01:00:00:00");
}

TEST_F(FfprobeRunnerTest, AnObjectWithCountlessMembersKeepsItsFirstOnes) {
    const auto output = runFfprobe(
        {}, withFake("awk 'BEGIN { printf \"{\\\"tags\\\":{\\\"timecode\\\":\\\"01:00:00:00\\\"\";"
                     " for (i = 0; i < 200000; i++) printf \",\\\"k%d\\\":%d\", i, i; printf \"}}\" }'\n"));
    ASSERT_TRUE(output);
    // The script prints 200001 members, of which the first 4096 stay. The timecode comes first and
    // therefore survives.
    EXPECT_EQ((*output)["tags"].size(), 4096u);
    EXPECT_EQ((*output)["tags"]["timecode"], "01:00:00:00");
}

TEST_F(FfprobeRunnerTest, WithoutFfprobeNothingIsStarted) {
    // No script was written into the folder, so the locator has nothing to find.
    FfprobeOptions options;
    options.tools = ToolLocator(ToolSearchPaths{tools.path(), {}, std::nullopt});
    EXPECT_EQ(runFfprobe({"-version"}, options), std::nullopt);
}

TEST(FfprobeArgumentsTest, EveryInputIsGuarded) {
    const std::string formats(mediaFormatWhitelist);
    EXPECT_EQ(ffprobeJsonArguments("/card/A001.MOV"),
              (std::vector<std::string>{"-v", "error", "-print_format", "json", "-show_streams",
                                        "-show_format", "-protocol_whitelist", "file", "-format_whitelist",
                                        formats, "-i", "/card/A001.MOV"}));
    // The still's name contains %d, which the image reader would take for a number pattern without
    // "-pattern_type none". The read interval %+1 limits the scan to the first second.
    EXPECT_EQ(
        ffprobeFrameScanArguments("/card/shot%d.JPG"),
        (std::vector<std::string>{"-v", "error", "-select_streams", "v:0", "-read_intervals", "%+1",
                                  "-show_frames", "-show_entries", "frame=tags,side_data_list",
                                  "-print_format", "json", "-protocol_whitelist", "file", "-format_whitelist",
                                  formats, "-pattern_type", "none", "-i", "/card/shot%d.JPG"}));
}

} // namespace
} // namespace brimvale
