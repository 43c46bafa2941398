/*
 * Checks how checksum lists that lie among the source files are parsed, chosen and searched. The
 * parsing cases hand list text straight to parseChecksumListText, while the search tests build a
 * folder under a temporary directory, walk it and pass the entries to importedChecksumSidecar.
 * What comes back is the chosen list with its mode, its url and the records that checksum() looks
 * up. Lists and clips share one root, so a test must write its files before the walk, and what it
 * leaves there takes part in its next search.
 */
#include "engine/ImportedChecksumSidecar.h"
#include "engine/SourceEnumerator.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brimvale {
namespace {

namespace fs = std::filesystem;

const std::string md5A = "0123456789abcdef0123456789abcdef";
const std::string md5B = "fedcba9876543210fedcba9876543210";
const std::string sha = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

using Records = std::map<std::string, std::string>;

Records sorted(const ChecksumRecords& records) {
    return Records(records.begin(), records.end());
}

struct ParseCase {
    const char* name;
    ChecksumMode mode;
    std::string text;
    Records expected;
};

class ChecksumListParsing : public testing::TestWithParam<ParseCase> {};

TEST_P(ChecksumListParsing, CleansPathsAndChecksums) {
    const auto& c = GetParam();
    // The root ends in a slash, which keeps a neighbour apart: /media/u/CARD2/A/1.MOV does not
    // begin with /media/u/CARD/, so it stays absolute, while /media/u/CARD/A/1.MOV becomes
    // A/1.MOV.
    EXPECT_EQ(sorted(parseChecksumListText(c.text, "/media/u/CARD/", c.mode)), c.expected);
}

// A line counts only if its digest has the length of the mode asked for: the 40-digit one is
// dropped from an MD5 list, and its neighbour is still read. LaterLineWins spells one path as
// a.MOV and ./a.MOV, which must meet under one key after cleaning. A backslash before the digest
// turns on escapes, and the line with the unknown escape \q is left out whole. Without that mark a
// backslash is a folder separator, as A\B\1.MOV shows. The UnicodeLineSeparators text is split at
// U+2028 and U+0085.
INSTANTIATE_TEST_SUITE_P(
    Lines, ChecksumListParsing,
    testing::Values(
        ParseCase{"DotSlashRelative", ChecksumMode::md5, md5A + "  ./A/1.MOV\n", {{"A/1.MOV", md5A}}},
        ParseCase{"UpperCaseHexAndBinaryMarker",
                  ChecksumMode::md5,
                  "0123456789ABCDEF0123456789ABCDEF *clip.MOV\n",
                  {{"clip.MOV", md5A}}},
        ParseCase{"Backslashes", ChecksumMode::md5, md5A + "  A\\B\\1.MOV", {{"A/B/1.MOV", md5A}}},
        ParseCase{
            "AbsoluteUnderRoot", ChecksumMode::md5, md5A + "  /media/u/CARD/A/1.MOV", {{"A/1.MOV", md5A}}},
        ParseCase{"AbsoluteOutsideRoot",
                  ChecksumMode::md5,
                  md5A + "  /media/u/CARD2/A/1.MOV",
                  {{"/media/u/CARD2/A/1.MOV", md5A}}},
        ParseCase{"QuotesAndBlanksAroundPath",
                  ChecksumMode::md5,
                  "\t" + md5A + "\t \"clip 1.MOV\" \r\n" + md5B + "  'clip 2.MOV'",
                  {{"clip 1.MOV", md5A}, {"clip 2.MOV", md5B}}},
        ParseCase{"CommentsBlankLinesAndCrLf",
                  ChecksumMode::md5,
                  "# made on set\r\n\r\n  # indented comment\r\n" + md5A + "  a.wav\r\n\r\n",
                  {{"a.wav", md5A}}},
        ParseCase{"OtherAlgorithmLengthIgnored",
                  ChecksumMode::md5,
                  "0123456789abcdef0123456789abcdef01234567  sha1.MOV\n" + md5A + "  ok.MOV",
                  {{"ok.MOV", md5A}}},
        // A digest of the other mode's length would fail verification of a correct copy forever.
        ParseCase{"Sha256LengthInMd5ListIgnored",
                  ChecksumMode::md5,
                  sha + "  a.MOV\n" + md5B + "  b.MOV",
                  {{"b.MOV", md5B}}},
        ParseCase{"Md5LengthInSha256ListIgnored",
                  ChecksumMode::sha256,
                  md5A + "  a.MOV\n" + sha + "  b.MOV",
                  {{"b.MOV", sha}}},
        ParseCase{"NoBlankAfterDigestIgnored", ChecksumMode::md5, md5A + "x.MOV\n" + md5A + "*y.MOV", {}},
        ParseCase{
            "LaterLineWins", ChecksumMode::md5, md5A + "  a.MOV\n" + md5B + "  ./a.MOV", {{"a.MOV", md5B}}},
        ParseCase{"EscapedNamesKeepBackslashesAndLineFeeds",
                  ChecksumMode::md5,
                  "\\" + md5A + "  new\\nline.MOV\n\\" + md5B + "  back\\\\slash.MOV\n\\" + md5A + "  bad\\q",
                  {{"new\nline.MOV", md5A}, {"back\\slash.MOV", md5B}}},
        ParseCase{"NonUtf8NameBytes",
                  ChecksumMode::md5,
                  md5A + "  CLIP_\xE9t\xE9.MOV\n",
                  {{"CLIP_\xE9t\xE9.MOV", md5A}}},
        ParseCase{"UnicodeLineSeparators",
                  ChecksumMode::md5,
                  md5A + "  a.MOV\xE2\x80\xA8" + md5B + "  b.MOV\xC2\x85" + md5A + "  c.MOV",
                  {{"a.MOV", md5A}, {"b.MOV", md5B}, {"c.MOV", md5A}}},
        ParseCase{"NoneModeReadsNothing", ChecksumMode::none, md5A + "  a.MOV", {}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// The two tables hold different digests for the same clip name, so each answer shows which table
// gave it: A/1.MOV is found by its full path, and B/1.MOV only through the bare name 1.MOV.
TEST(ImportedChecksumLookup, FallsBackToUniqueNamesOnly) {
    ImportedChecksumSidecar sidecar;
    sidecar.records = {{"A/1.MOV", md5A}};
    sidecar.uniqueNameRecords = {{"1.MOV", md5B}};
    EXPECT_EQ(sidecar.checksum("A/1.MOV"), md5A);
    EXPECT_EQ(sidecar.checksum("B/1.MOV"), md5B);
    EXPECT_EQ(sidecar.checksum("a/1.mov"), std::nullopt);
    EXPECT_EQ(sidecar.checksum("B/2.MOV"), std::nullopt);
}

// Gives each test a fresh CARD folder as the source root. The root is a subfolder of the scratch
// directory, which leaves room beside it for files that are outside the source, as the link test
// needs.
class ImportedChecksumSearch : public testing::Test {
protected:
    void SetUp() override {
        base_ = scratch_.path();
        root_ = base_ / "CARD";
        fs::create_directories(root_);
    }

    void write(const std::string& relative, const std::string& content) const {
        const auto path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out << content;
    }
    // The real tool's digest of a source file.
    std::string digest(const char* tool, const std::string& relative) const {
        return testsupport::coreutilsDigest(tool, root_ / relative);
    }
    std::vector<SourceEntry> entries() const {
        std::vector<SourceEntry> list;
        enumerateSourceEntries(root_, nullptr, MissingSourceFilePolicy::strictFail,
                               collectSourceEntries(list));
        return list;
    }
    std::optional<ImportedChecksumSidecar> find(ChecksumMode requested) const {
        return importedChecksumSidecar(root_, entries(), requested);
    }

    testsupport::TempDir scratch_;
    fs::path base_;
    fs::path root_;
};

TEST_F(ImportedChecksumSearch, DeepUpperCaseListFromTheRealToolSwitchesNoneToMd5) {
    write("DCIM/100/A001.MOV", "first clip");
    write("DCIM/100/A002.MOV", "second clip");
    write("AUDIO/take 1.wav", "audio");
    fs::create_directories(root_ / "META/LISTS");
    // The tool runs from the root, so the list, though two folders down, names its files from the
    // root and with a leading ./, while the lookups below use paths such as DCIM/100/A001.MOV. The
    // .MD5 ending also tests that the extension is matched in upper case.
    ASSERT_EQ(std::system(("cd '" + root_.string() +
                           "' && md5sum ./DCIM/100/A001.MOV ./DCIM/100/A002.MOV './AUDIO/take 1.wav' > "
                           "META/LISTS/CARD.MD5")
                              .c_str()),
              0);
    const auto sidecar = find(ChecksumMode::none);
    ASSERT_TRUE(sidecar);
    EXPECT_EQ(sidecar->mode, ChecksumMode::md5);
    EXPECT_EQ(sidecar->url, root_ / "META/LISTS/CARD.MD5");
    for (const std::string relative : {"DCIM/100/A001.MOV", "DCIM/100/A002.MOV", "AUDIO/take 1.wav"}) {
        EXPECT_EQ(sidecar->checksum(relative), digest("md5sum", relative)) << relative;
    }
}

TEST_F(ImportedChecksumSearch, RequestedModeAndListsPresentDecideTheList) {
    struct Case {
        const char* name;
        ChecksumMode requested;
        std::vector<std::string> lists;
        std::optional<ChecksumMode> found;
        std::string foundList;
    };
    // In the case with both lists the name A.sha256 sorts before Z.md5, so the MD5 list cannot win
    // merely by coming first by name. A requested MD5 or SHA-256 is not switched to the other
    // mode: with only the other kind of list present nothing is found.
    const std::vector<Case> cases = {
        {"none with md5", ChecksumMode::none, {"L.md5"}, ChecksumMode::md5, "L.md5"},
        {"none with sha256", ChecksumMode::none, {"L.sha256"}, ChecksumMode::sha256, "L.sha256"},
        {"none with sha", ChecksumMode::none, {"L.SHA"}, ChecksumMode::sha256, "L.SHA"},
        {"none with nothing", ChecksumMode::none, {}, std::nullopt, ""},
        {"none with both", ChecksumMode::none, {"A.sha256", "Z.md5"}, ChecksumMode::md5, "Z.md5"},
        {"md5 with md5", ChecksumMode::md5, {"L.Md5"}, ChecksumMode::md5, "L.Md5"},
        {"md5 with sha256 only", ChecksumMode::md5, {"L.sha256"}, std::nullopt, ""},
        {"sha256 with sha", ChecksumMode::sha256, {"L.sha"}, ChecksumMode::sha256, "L.sha"},
        {"sha256 with md5 only", ChecksumMode::sha256, {"L.md5"}, std::nullopt, ""},
        {"other extension", ChecksumMode::none, {"L.md5.txt", "L.sha1"}, std::nullopt, ""},
    };
    write("clip.MOV", "clip");
    for (const auto& c : cases) {
        for (const auto& list : c.lists) {
            // Covers just the spellings of the MD5 ending that the table uses; a new one such as
            // .MD5 must be added here, or its list is filled with a SHA-256 digest.
            const bool isMd5 = list.ends_with("md5") || list.ends_with("Md5");
            write(list,
                  (isMd5 ? digest("md5sum", "clip.MOV") : digest("sha256sum", "clip.MOV")) + "  clip.MOV\n");
        }
        const auto sidecar = find(c.requested);
        EXPECT_EQ(sidecar ? std::optional(sidecar->mode) : std::nullopt, c.found) << c.name;
        if (sidecar && c.found) {
            EXPECT_EQ(sidecar->url, root_ / c.foundList) << c.name;
            EXPECT_EQ(sidecar->checksum("clip.MOV"),
                      digest(*c.found == ChecksumMode::md5 ? "md5sum" : "sha256sum", "clip.MOV"))
                << c.name;
        }
        // The folder is shared by all the cases, so a list left behind would be a candidate in the
        // next one.
        for (const auto& list : c.lists) {
            fs::remove(root_ / list);
        }
    }
}

TEST_F(ImportedChecksumSearch, Md5ListWinsWhateverTheWalkOrder) {
    write("a.MOV", "a");
    write("first.sha256", sha + "  a.MOV\n");
    write("second.md5", md5A + "  a.MOV\n");
    auto list = entries();
    // Put the SHA-256 list first, as a file system may.
    std::stable_partition(list.begin(), list.end(),
                          [](const SourceEntry& entry) { return entry.relativePath == "first.sha256"; });
    const auto sidecar = importedChecksumSidecar(root_, list, ChecksumMode::none);
    ASSERT_TRUE(sidecar);
    EXPECT_EQ(sidecar->url, root_ / "second.md5");
}

// Each decoy fails for a reason of its own: no records, a hidden file, a hidden folder, a folder
// instead of a file, and a digest of the wrong length. They stay in place for the second search,
// which must get past them to z/real.md5.
TEST_F(ImportedChecksumSearch, PassesOverListsWithoutRecordsAndHiddenOnes) {
    write("a.MOV", "a");
    write("0_comments.md5", "# nothing here\n\n# really\n");
    write(".hidden.md5", md5A + "  a.MOV\n");
    write(".cache/list.md5", md5A + "  a.MOV\n");
    write("folder.md5/inside.txt", "a folder with a list's name");
    write("wrong_length.md5", sha + "  a.MOV\n");
    auto sidecar = find(ChecksumMode::md5);
    EXPECT_FALSE(sidecar) << sidecar->url;

    // The two lines carry different digests, so the lookup of a.MOV shows which one answered: it
    // must be md5A from the plain name, not md5B from the ../ path.
    write("z/real.md5", md5B + "  ../a.MOV\n" + md5A + "  a.MOV\n");
    sidecar = find(ChecksumMode::md5);
    ASSERT_TRUE(sidecar);
    EXPECT_EQ(sidecar->url, root_ / "z/real.md5");
    EXPECT_EQ(sidecar->checksum("a.MOV"), md5A);
}

TEST_F(ImportedChecksumSearch, ListInSubfolderMatchesThroughFileNames) {
    write("CLIPS/A001.MOV", "a");
    write("CLIPS/A002.MOV", "b");
    write("CLIPS/list.md5", md5A + "  A001.MOV\n" + md5B + "  A002.MOV\n");
    const auto sidecar = find(ChecksumMode::none);
    ASSERT_TRUE(sidecar);
    EXPECT_EQ(sidecar->checksum("CLIPS/A001.MOV"), md5A);
    EXPECT_EQ(sidecar->checksum("CLIPS/A002.MOV"), md5B);
}

TEST_F(ImportedChecksumSearch, ListInSubfolderNamesItsOwnFolderBeforeTheSourceRoot) {
    write("A001.MOV", "top-level clip");
    write("CLIPS/A001.MOV", "a");
    write("CLIPS/SUB/A002.MOV", "b");
    // A001.MOV exists twice, so its bare name cannot settle the match. Taken from the list's own
    // folder, A001.MOV means CLIPS/A001.MOV and SUB/A002.MOV means CLIPS/SUB/A002.MOV.
    write("CLIPS/list.md5", md5A + "  A001.MOV\n" + md5B + "  SUB/A002.MOV\n");
    const auto sidecar = find(ChecksumMode::none);
    ASSERT_TRUE(sidecar);
    EXPECT_EQ(sidecar->checksum("CLIPS/A001.MOV"), md5A);
    EXPECT_EQ(sidecar->checksum("CLIPS/SUB/A002.MOV"), md5B);
    // The top-level clip of the same name is not the listed one: it is hashed, not checked against it.
    EXPECT_EQ(sidecar->checksum("A001.MOV"), std::nullopt);
}

TEST_F(ImportedChecksumSearch, RepeatedClipNamesNeverTakeAnotherFoldersChecksum) {
    write("CARD1/A001.MOV", "one");
    write("CARD2/A001.MOV", "two");
    write("CARD3/A001.MOV", "three");
    write("CARD3/B001.MOV", "four");
    // The source has no SUB folder, so the third line could reach a clip only through the bare
    // name B001.MOV.
    write("list.md5", md5A + "  CARD1/A001.MOV\n" + md5B + "  CARD2/A001.MOV\n" + md5A + "  SUB/B001.MOV\n");
    write("CARD4/B001.MOV", "five");
    const auto sidecar = find(ChecksumMode::md5);
    ASSERT_TRUE(sidecar);
    EXPECT_EQ(sidecar->checksum("CARD1/A001.MOV"), md5A);
    EXPECT_EQ(sidecar->checksum("CARD2/A001.MOV"), md5B);
    // Listed twice: the name alone says nothing about CARD3's clip.
    EXPECT_EQ(sidecar->checksum("CARD3/A001.MOV"), std::nullopt);
    // Listed once, but two source files carry the name.
    EXPECT_EQ(sidecar->checksum("CARD3/B001.MOV"), std::nullopt);
    EXPECT_EQ(sidecar->checksum("CARD4/B001.MOV"), std::nullopt);
}

TEST_F(ImportedChecksumSearch, OversizedListIsPassedOver) {
    write("a.MOV", "a");
    write("a_big.md5", md5B + "  a.MOV\n");
    // Growing the file with truncate adds zero bytes after the record, which stays intact at the
    // start, so the size alone is the reason to pass the list over.
    ASSERT_EQ(::truncate((root_ / "a_big.md5").c_str(), static_cast<off_t>(maximumChecksumListBytes + 1)), 0);
    write("b_small.md5", md5A + "  a.MOV\n");
    auto list = entries();
    // Puts a_big.md5 ahead of b_small.md5, so that the small list is chosen only if the big one
    // was turned down.
    std::sort(list.begin(), list.end(),
              [](const SourceEntry& a, const SourceEntry& b) { return a.relativePath < b.relativePath; });
    const auto sidecar = importedChecksumSidecar(root_, list, ChecksumMode::md5);
    ASSERT_TRUE(sidecar);
    EXPECT_EQ(sidecar->url, root_ / "b_small.md5");

    // The limit itself is still allowed. The entries are the same as before, so the search must
    // take the size from the file as it is now, not from the walk.
    ASSERT_EQ(::truncate((root_ / "a_big.md5").c_str(), static_cast<off_t>(maximumChecksumListBytes)), 0);
    EXPECT_EQ(importedChecksumSidecar(root_, list, ChecksumMode::md5)->url, root_ / "a_big.md5");
}

TEST_F(ImportedChecksumSearch, LinksAndSpecialFilesAreNotRead) {
    write("a.MOV", "a");
    {
        std::ofstream outside(base_ / "outside.md5");
        outside << md5A << "  a.MOV\n";
    }
    // The link's target is a usable list, so following it would yield a record and fail the test.
    fs::create_symlink(base_ / "outside.md5", root_ / "link.md5");
    // Opening a pipe for reading normally waits for a writer, and there is none here: a search
    // that opened it in the plain way would hang.
    ASSERT_EQ(::mkfifo((root_ / "pipe.md5").c_str(), 0644), 0);
    EXPECT_FALSE(find(ChecksumMode::md5));
}

TEST_F(ImportedChecksumSearch, EscapedNamesFromTheRealToolMatchByteNames) {
    // The list holds this name with its backslash doubled, as odd\\name. An n follows the pair, so
    // a decoder that did not take the two backslashes together would find a \n and make a line
    // feed. The byte E9 must pass through unchanged.
    const std::string odd = "odd\\name \xE9.MOV";
    write(odd, "odd");
    ASSERT_EQ(std::system(("cd '" + root_.string() + "' && sha256sum -- * > sums.sha256").c_str()), 0);
    const auto sidecar = find(ChecksumMode::none);
    ASSERT_TRUE(sidecar);
    EXPECT_EQ(sidecar->mode, ChecksumMode::sha256);
    EXPECT_EQ(sidecar->checksum(odd), digest("sha256sum", odd));
}

} // namespace
} // namespace brimvale
