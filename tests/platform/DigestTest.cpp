/*
 * Compares the hex digests of Digest with the output of the coreutils tools on generated files,
 * and with fixed texts for empty input. The parameterized tests run once per algorithm and feed
 * the bytes through digestOf, which also ends the digest. One object is used for several inputs in
 * a row, so state left over from one input would show in the next.
 */
#include "platform/Digest.h"

#include "support/Files.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace brimvale::platform {
namespace {

using testsupport::TempDir;

// The last piece is cut to what remains. Empty input makes no update call at all, and piece must
// not be zero or the loop would not advance.
std::string digestOf(Digest& digest, const std::string& bytes, std::size_t piece) {
    for (std::size_t offset = 0; offset < bytes.size(); offset += piece) {
        digest.update(bytes.data() + offset, std::min(piece, bytes.size() - offset));
    }
    return digest.finishHex();
}

struct DigestCase {
    DigestAlgorithm algorithm;
    const char* tool;
    std::size_t hexLength;
};

class DigestAgainstCoreutils : public ::testing::TestWithParam<DigestCase> {};

TEST_P(DigestAgainstCoreutils, MatchesToolForEmptyOneChunkAndOneChunkPlusOne) {
    const DigestCase& param = GetParam();
    TempDir directory;
    constexpr std::size_t chunk = 33'554'432;
    Digest digest(param.algorithm);
    // One object for all files, as the engine uses it.
    for (const std::size_t size : {std::size_t{0}, chunk, chunk + 1}) {
        SCOPED_TRACE(size);
        // The second argument comes to 0, 2 and 3 for the three sizes, so it differs from file to
        // file.
        const std::string bytes = testsupport::patternBytes(size, static_cast<unsigned>(size % 7));
        const auto file = directory / ("file-" + std::to_string(size));
        testsupport::writeFile(file, bytes);
        const std::string expected = testsupport::coreutilsDigest(param.tool, file);
        // Checked first, so that unusable tool output stops the test here instead of looking like
        // a wrong digest.
        ASSERT_EQ(expected.size(), param.hexLength);
        // Fed in pieces that do not divide the chunk, so the incremental path is exercised.
        EXPECT_EQ(digestOf(digest, bytes, 1'000'003), expected);
    }
}

TEST_P(DigestAgainstCoreutils, ResetDiscardsEarlierInputAndFinishStartsAfresh) {
    const DigestCase& param = GetParam();
    TempDir directory;
    const std::string bytes = testsupport::patternBytes(100'000);
    const auto file = directory / "file";
    testsupport::writeFile(file, bytes);
    const std::string expected = testsupport::coreutilsDigest(param.tool, file);

    Digest digest(param.algorithm);
    EXPECT_EQ(digest.algorithm(), param.algorithm);
    // 32 is the length of the text without its terminating null.
    digest.update("stale bytes of an abandoned file", 32);
    digest.reset();
    EXPECT_EQ(digestOf(digest, bytes, 4096), expected);
    // finishHex leaves the object ready for the next file without an explicit reset.
    EXPECT_EQ(digestOf(digest, bytes, 65536), expected);
}

// The tool name becomes the test's suffix, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Algorithms, DigestAgainstCoreutils,
                         ::testing::Values(DigestCase{DigestAlgorithm::md5, "md5sum", 32},
                                           DigestCase{DigestAlgorithm::sha256, "sha256sum", 64}),
                         [](const auto& info) { return std::string(info.param.tool); });

TEST(Digest, EmptyInputGivesPublishedLowerCaseDigests) {
    Digest md5(DigestAlgorithm::md5);
    Digest sha256(DigestAlgorithm::sha256);
    EXPECT_EQ(md5.finishHex(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(sha256.finishHex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

} // namespace
} // namespace brimvale::platform
