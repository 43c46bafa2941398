#include "engine/CaseClash.h"

#include "engine/CopyTestSupport.h"
#include "support/FuseMount.h"

#include <gtest/gtest.h>

namespace brimvale {
namespace {

namespace fs = std::filesystem;
using copytest::patternBytes;
using copytest::ScratchDirectory;
using copytest::writeFile;

SourceEntry entry(std::string relativePath) {
    SourceEntry item;
    item.relativePath = std::move(relativePath);
    return item;
}

TEST(CaseClashTest, FoldsLettersOfEveryScriptAndLeavesOtherBytes) {
    struct Case {
        std::string name;
        std::string folded;
    };
    const std::vector<Case> cases = {
        {"DCIM/c0001.mp4", "DCIM/C0001.MP4"},
        {"\xc3\xa9t\xc3\xa9.mov", "\xc3\x89T\xc3\x89.MOV"},       // été
        {"\xce\xb1\xce\xb2", "\xce\x91\xce\x92"},                 // Greek alpha beta
        {"\xff\xfe-raw", "\xff\xfe-RAW"},                         // not UTF-8: bytes kept
        {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"}, // no case
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(caseFolded(c.name), c.folded);
    }
}

TEST(CaseClashTest, GroupsOnlyPathsThatShareAFoldedForm) {
    const std::vector<SourceEntry> entries = {
        entry("DCIM"),
        entry("DCIM/C0001.MP4"),
        entry("DCIM/c0001.mp4"),
        entry("DCIM/C0002.MP4"),
        entry("dcim"),
        entry("Other/x.mov"),
        entry("Other/X.MOV"),
        entry("Other/X.MOV2"),
        entry("\xc3\xa9t\xc3\xa9"),
        entry("\xc3\x89t\xc3\xa9"),
    };
    const std::vector<std::vector<std::string>> expected = {
        {"DCIM", "dcim"},
        {"DCIM/C0001.MP4", "DCIM/c0001.mp4"},
        {"Other/x.mov", "Other/X.MOV"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\x89t\xc3\xa9"},
    };
    EXPECT_EQ(caseClashes(entries), expected);
    EXPECT_TRUE(caseClashes({entry("a"), entry("b"), entry("a/b")}).empty());
}

TEST(CaseClashTest, ProbeTellsCaseBlindFolderFromOneThatKeepsCase) {
    ScratchDirectory scratch;
    const auto plain = platform::DirectoryHandle::open(scratch.path());
    EXPECT_FALSE(foldsLetterCase(plain));
    EXPECT_TRUE(fs::is_empty(scratch.path()));

    const std::string reason = testsupport::ExfatFuseImage::unavailableReason();
    if (!reason.empty()) {
        GTEST_SKIP() << reason;
    }
    testsupport::ExfatFuseImage exfat(scratch.path());
    ASSERT_TRUE(exfat.mounted());
    EXPECT_TRUE(foldsLetterCase(platform::DirectoryHandle::open(exfat.mountPoint())));
    EXPECT_TRUE(fs::is_empty(exfat.mountPoint()));
}

// Runs on an exFAT image mounted with exfat-fuse; skipped where that cannot be made.
class CaseBlindDestinationTest : public ::testing::TestWithParam<ChecksumMode> {
protected:
    void SetUp() override {
        const std::string reason = testsupport::ExfatFuseImage::unavailableReason();
        if (!reason.empty()) {
            GTEST_SKIP() << reason;
        }
    }
};

// exfat-fuse gives each spelling of one file its own inode, so only the names can tell that
// DCIM/C0001.MP4 and DCIM/c0001.mp4 would end as one file there: the run must fail before copying,
// naming both.
TEST_P(CaseBlindDestinationTest, NamesDifferingOnlyInCaseFailBeforeCopying) {
    ScratchDirectory scratch;
    // Same size, different content: a names-and-sizes check alone would pass.
    writeFile(scratch / "card/DCIM/C0001.MP4", patternBytes(10'000, 1));
    writeFile(scratch / "card/DCIM/c0001.mp4", patternBytes(10'000, 2));
    writeFile(scratch / "card/DCIM/C0002.MP4", patternBytes(10'000, 3));
    testsupport::ExfatFuseImage exfat(scratch.path());
    ASSERT_TRUE(exfat.mounted());

    CopyRequest request = copytest::jobRequest(scratch / "card", exfat.mountPoint(), GetParam());
    const auto issue = copytest::failedRunIssue(request);
    ASSERT_TRUE(issue);
    EXPECT_NE(issue->explanation.find("DCIM/C0001.MP4 and DCIM/c0001.mp4"), std::string::npos)
        << issue->explanation;
    EXPECT_NE(issue->explanation.find("letter case"), std::string::npos) << issue->explanation;
    EXPECT_EQ(issue->explanation.find("C0002"), std::string::npos) << issue->explanation;
    // Nothing was copied.
    for (const auto& item : fs::recursive_directory_iterator(exfat.mountPoint())) {
        EXPECT_FALSE(item.is_regular_file()) << item.path();
    }

    // Without the clash the same destination takes the card.
    fs::remove(scratch / "card/DCIM/c0001.mp4");
    request.folderName = "JOB2";
    SecureCopyEngine engine;
    EXPECT_EQ(engine.copyAndVerify(request).copiedFileCount, 2);
}

// A resumed job folder holds DCIM/clip.mov from an earlier copy; the card now holds DCIM/CLIP.MOV
// with other content. On exFAT both names reach one file: the run must stop rather than replace it.
TEST_P(CaseBlindDestinationTest, ResumedRunNeverReplacesAFileStoredUnderAnotherSpelling) {
    ScratchDirectory scratch;
    writeFile(scratch / "card/DCIM/CLIP.MOV", patternBytes(10'000, 2));
    writeFile(scratch / "card/DCIM/C0002.MP4", patternBytes(10'000, 3));
    testsupport::ExfatFuseImage exfat(scratch.path());
    ASSERT_TRUE(exfat.mounted());
    const std::string earlier = patternBytes(10'000, 1);
    writeFile(exfat.mountPoint() / "JOB/DCIM/clip.mov", earlier);

    const auto issue =
        copytest::failedRunIssue(copytest::jobRequest(scratch / "card", exfat.mountPoint(), GetParam()));
    ASSERT_TRUE(issue);
    EXPECT_NE(issue->explanation.find("DCIM/CLIP.MOV would replace DCIM/clip.mov"), std::string::npos)
        << issue->explanation;
    EXPECT_EQ(copytest::readFile(exfat.mountPoint() / "JOB/DCIM/clip.mov"), earlier);
}

INSTANTIATE_TEST_SUITE_P(EachMode, CaseBlindDestinationTest,
                         ::testing::Values(ChecksumMode::none, ChecksumMode::md5, ChecksumMode::sha256),
                         [](const auto& info) { return std::string(rawValue(info.param)); });

} // namespace
} // namespace brimvale
