/*
 * Checks the checksum manifest in both directions: manifestLine and ManifestWriter turn checksums
 * and paths into lines, and parseManifestRecord and ManifestReader turn them back. The writer is
 * driven in a fixed order of header, lines and close, and separate tests cover a missing close and
 * a line written after it. md5sum and sha256sum act as outside judges of the same format. The
 * reader is also given text that the writer does not produce, such as CRLF line ends and malformed
 * lines, to pin down what it accepts and where it stops.
 */
#include "CopyTestSupport.h"
#include "engine/ManifestReader.h"
#include "engine/ManifestWriter.h"
#include "platform/Digest.h"
#include "platform/DirectoryHandle.h"
#include "platform/SystemError.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace brimvale {

// Kept in the namespace of ManifestRecord because GoogleTest finds it there by argument type;
// inside the unnamed namespace it would not be found. Quoting both strings through PrintToString
// keeps line feeds and odd bytes visible in a failure.
void PrintTo(const ManifestRecord& record, std::ostream* out) {
    *out << "{" << ::testing::PrintToString(record.checksum) << ", "
         << ::testing::PrintToString(record.relativePath) << "}";
}

namespace {

using copytest::digestHex;
using copytest::readAllRecords;
using copytest::readFile;
using copytest::ScratchDirectory;
using copytest::writeFile;
using platform::DigestAlgorithm;
using platform::DirectoryHandle;
namespace fs = std::filesystem;

// Used as an ordinary checksum for paths that need not exist: writing and reading a manifest do
// not depend on the listed files.
const std::string md5Of_a = "0cc175b9c0f1b6a831c399e269772661";
using copytest::md5ManifestHeader;

// Reads `content` as a manifest; the records, or the error code that ended reading.
struct ReadOutcome {
    std::vector<ManifestRecord> records;
    std::optional<int> errorCode;
};

// Returns normally both at the end of the text and on a SystemError: records read before the error
// stay in the outcome, and errorCode is empty only if reading reached the end. The domain is
// checked apart, because a code number has a meaning only within its domain.
ReadOutcome readManifestText(const std::string& content) {
    ScratchDirectory scratch;
    writeFile(scratch.path() / "m.md5", content);
    ReadOutcome outcome;
    try {
        ManifestReader reader(DirectoryHandle::open(scratch.path()), "m.md5");
        while (auto record = reader.nextRecord()) {
            outcome.records.push_back(*record);
        }
    } catch (const platform::SystemError& error) {
        EXPECT_EQ(error.domain, platform::ErrorDomain::cocoa);
        outcome.errorCode = error.code;
    }
    return outcome;
}

TEST(ManifestFormatTest, FileNamesFollowTheChecksumMode) {
    EXPECT_EQ(manifestFileName(ChecksumMode::md5), fs::path("_BRIMVALE_MD5_MANIFEST.md5"));
    EXPECT_EQ(manifestFileName(ChecksumMode::sha256), fs::path("_BRIMVALE_SHA256_MANIFEST.sha256"));
    EXPECT_EQ(manifestFileName(ChecksumMode::none), std::nullopt);
}

TEST(ManifestFormatTest, OnlyNamesThatNeedItAreEscaped) {
    struct Case {
        std::string path;
        std::string line;
    };
    // The separator is exactly two spaces, so a third one belongs to the path. When a path needs
    // escapes the whole line gets a leading backslash: a, backslash, n, line feed is written as
    // a\\n\n, where the first pair is the doubled backslash and the final \n is the line feed.
    const std::vector<Case> cases = {
        {"A001/clip.mov", "abc  A001/clip.mov"},
        {"two  spaces", "abc  two  spaces"},
        {" leading", "abc   leading"},
        {"#hash", "abc  #hash"},
        {"*star", "abc  *star"},
        {"\xff\xfe.bin", "abc  \xff\xfe.bin"},
        {"back\\slash", "\\abc  back\\\\slash"},
        {"line\nfeed", "\\abc  line\\nfeed"},
        {"carriage\rreturn", "\\abc  carriage\\rreturn"},
        {"a\\n\n", "\\abc  a\\\\n\\n"},
        {"Icon\r", "\\abc  Icon\\r"},
        // The checksum tools read a bare "-" as standard input.
        {"-", "abc  ./-"},
        {"sub/-", "abc  sub/-"},
        {"-/x", "abc  -/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string line = manifestLine("abc", c.path);
        EXPECT_EQ(line, c.line);
        // Parsing must also undo the ./ added for a bare dash, so that the record names the file
        // by the path it was written for.
        EXPECT_EQ(parseManifestRecord(line), (ManifestRecord{"abc", c.path}));
    }
}

TEST(ManifestWriterTest, WritesHeaderAndRecordsExactly) {
    ScratchDirectory scratch;
    const auto folder = DirectoryHandle::open(scratch.path());
    ManifestWriter writer(folder, "_BRIMVALE_MD5_MANIFEST.md5");
    writer.writeHeader(ChecksumMode::md5);
    writer.writeLine(md5Of_a, "A001/clip.mov");
    writer.writeLine(md5Of_a, "line\nfeed");
    writer.close();
    EXPECT_EQ(readFile(scratch.path() / "_BRIMVALE_MD5_MANIFEST.md5"),
              md5ManifestHeader + md5Of_a + "  A001/clip.mov\n\\" + md5Of_a + "  line\\nfeed\n");

    ManifestWriter sha(folder, "s.sha256");
    sha.writeHeader(ChecksumMode::sha256);
    sha.close();
    EXPECT_EQ(readFile(scratch.path() / "s.sha256"),
              "# Brimvale Checksum Manifest\n# algorithm: sha256\n# format: <checksum>  <relative-path>\n");
    EXPECT_TRUE(readAllRecords(folder, "s.sha256").empty());
}

TEST(ManifestWriterTest, ReplacesWhateverHoldsTheNameWithoutWritingThroughIt) {
    ScratchDirectory scratch;
    const fs::path job = scratch.path() / "job";
    const fs::path outside = scratch.path() / "outside";
    fs::create_directories(job);
    fs::create_directories(outside);
    writeFile(outside / "victim.md5", "precious\n");
    // Longer than the new manifest, so writing over the old bytes without removing them would
    // leave a tail that the exact comparison catches.
    writeFile(job / "old.md5",
              md5ManifestHeader + "x  an old record that is much longer than the new manifest\n");
    fs::create_symlink(outside / "victim.md5", job / "link.md5");
    // This link's target does not exist, so an open that followed the link would create the file
    // outside the job folder.
    fs::create_symlink(outside / "created-through-link.md5", job / "dangling.md5");

    const auto folder = DirectoryHandle::open(job);
    for (const char* name : {"old.md5", "link.md5", "dangling.md5"}) {
        SCOPED_TRACE(name);
        ManifestWriter writer(folder, name);
        writer.writeHeader(ChecksumMode::md5);
        writer.writeLine(md5Of_a, "a");
        writer.close();
        EXPECT_FALSE(fs::is_symlink(job / name));
        EXPECT_EQ(readFile(job / name), md5ManifestHeader + md5Of_a + "  a\n");
    }
    EXPECT_EQ(readFile(outside / "victim.md5"), "precious\n");
    EXPECT_FALSE(fs::exists(outside / "created-through-link.md5"));
    // No temporary sibling is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(job), fs::directory_iterator()), 3);
}

TEST(ManifestWriterTest, LinesWrittenBeforeAFailureStayInTheFile) {
    ScratchDirectory scratch;
    const auto folder = DirectoryHandle::open(scratch.path());
    {
        ManifestWriter writer(folder, "m.md5");
        writer.writeHeader(ChecksumMode::md5);
        writer.writeLine(md5Of_a, "first");
        // Destroyed without close(), as when the run throws.
    }
    // The destructor is the last chance for lines still held by the writer to reach the file.
    EXPECT_EQ(readFile(scratch.path() / "m.md5"), md5ManifestHeader + md5Of_a + "  first\n");
}

TEST(ManifestWriterTest, WritingAfterCloseFails) {
    ScratchDirectory scratch;
    const auto folder = DirectoryHandle::open(scratch.path());
    ManifestWriter writer(folder, "m.md5");
    writer.writeHeader(ChecksumMode::md5);
    writer.close();
    EXPECT_THROW(writer.writeLine(md5Of_a, "late"), platform::SystemError);
    EXPECT_EQ(readFile(scratch.path() / "m.md5"), md5ManifestHeader);
}

TEST(ManifestWriterTest, ManyRecordsCrossEveryBufferBoundaryIntact) {
    ScratchDirectory scratch;
    const auto folder = DirectoryHandle::open(scratch.path());
    std::vector<ManifestRecord> written;
    {
        ManifestWriter writer(folder, "m.sha256");
        writer.writeHeader(ChecksumMode::sha256);
        for (int i = 0; i < 3000; ++i) {
            // Lengths vary so line ends fall at every offset of the read and flush blocks.
            std::string path =
                "CLIPS/" + std::string(static_cast<std::size_t>(i % 97), 'x') + std::to_string(i);
            if (i % 10 == 0) {
                path += "\nwith\\escape";
            }
            // Hashing the path gives each record a checksum of its own, so a checksum joined to
            // the wrong path would show.
            const std::string checksum = digestHex(DigestAlgorithm::sha256, path);
            writer.writeLine(checksum, path);
            written.push_back({checksum, path});
        }
        writer.close();
    }
    // Guards the premise of the test: with a smaller file the reader might never need to join a
    // line from two reads.
    ASSERT_GT(fs::file_size(scratch.path() / "m.sha256"), 3 * ManifestReader::readSize);
    EXPECT_EQ(readAllRecords(folder, "m.sha256"), written);
}

class ManifestCoreutilsTest : public ::testing::TestWithParam<ChecksumMode> {};

// The manifest of a tree with awkward names must be read by md5sum -c / sha256sum -c, the tools a
// user or a post house checks a delivery with, and read back by our reader record for record. The
// tools run with standard input on /dev/null, so a "-" read as standard input fails the check.
TEST_P(ManifestCoreutilsTest, AwkwardNamesAreReadByCoreutilsAndReadBack) {
    const ChecksumMode mode = GetParam();
    const DigestAlgorithm algorithm =
        mode == ChecksumMode::md5 ? DigestAlgorithm::md5 : DigestAlgorithm::sha256;
    const std::string program = mode == ChecksumMode::md5 ? "md5sum" : "sha256sum";
    const std::vector<std::string> names = {
        "A001/clip.mov",
        "two  spaces.wav",
        " leading space.txt",
        "#hash.txt",
        "back\\slash.txt",
        "latin\xe9\xff.bin",
        "line\nfeed.txt",
        "dir  x/ sub/\\both\n.mxf",
        "*star.txt",
        "trailing space ",
        "empty.bin",
        "-",
        "Icon\r",
        "sub/-",
        "\rleading return",
    };
    ScratchDirectory scratch;
    std::vector<ManifestRecord> written;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Apart from empty.bin each file has its own length, from 1000 bytes for the first name to
        // 1014 for the last, so a checksum written beside the wrong name would fail the check.
        const std::string content =
            names[i] == "empty.bin" ? std::string() : copytest::patternBytes(1000 + i, i);
        writeFile(scratch.path() / names[i], content);
        written.push_back({digestHex(algorithm, content), names[i]});
    }
    const fs::path manifestName = *manifestFileName(mode);
    const auto folder = DirectoryHandle::open(scratch.path());
    ManifestWriter writer(folder, manifestName);
    writer.writeHeader(mode);
    for (const auto& record : written) {
        writer.writeLine(record.checksum, record.relativePath);
    }
    writer.close();

    // The tool runs in the scratch folder because the listed paths are relative to it. With
    // --strict a badly formed line fails the check, where without it the tool would only warn.
    const auto checked =
        copytest::runProgram({program, "--check", "--strict", manifestName.string()}, scratch.path());
    EXPECT_EQ(checked.exitStatus, 0) << checked.output;
    // The exit status alone does not show a line that was skipped, for instance as a comment, so
    // the OK lines are counted: one for each file.
    std::size_t okCount = 0;
    for (std::size_t at = checked.output.find(": OK\n"); at != std::string::npos;
         at = checked.output.find(": OK\n", at + 1)) {
        ++okCount;
    }
    EXPECT_EQ(okCount, names.size()) << checked.output;

    EXPECT_EQ(readAllRecords(folder, manifestName), written);

    // The same check notices a changed file, so the acceptance above is meaningful.
    writeFile(scratch.path() / "line\nfeed.txt", "changed");
    const auto failed =
        copytest::runProgram({program, "--check", "--strict", manifestName.string()}, scratch.path());
    EXPECT_NE(failed.exitStatus, 0) << failed.output;
}

// The raw value ends the test's name, so it must be made of characters that GoogleTest accepts
// there.
INSTANTIATE_TEST_SUITE_P(BothAlgorithms, ManifestCoreutilsTest,
                         ::testing::Values(ChecksumMode::md5, ChecksumMode::sha256),
                         [](const auto& info) { return std::string(rawValue(info.param)); });

TEST(ManifestReaderTest, ReadsTheLineFormsItMayMeet) {
    const std::string h = md5Of_a;
    struct Case {
        const char* what;
        std::string content;
        std::vector<ManifestRecord> records;
        std::optional<int> errorCode;
    };
    const int corrupt = platform::cocoa::fileReadCorruptFile;
    // Carriage returns at either end of a line are trimmed before it is parsed, so a path of only
    // \r counts as empty, while an escaped \r in the text survives as part of the path. A
    // backslash in the path is decoded only if the line starts with one; otherwise a\b stays as it
    // is. Reading ends at the first bad line and keeps what came before: in the case without a
    // separator, a is returned and c is never reached.
    const std::vector<Case> cases = {
        {"header only", md5ManifestHeader, {}, std::nullopt},
        {"empty file", "", {}, std::nullopt},
        {"line feeds", md5ManifestHeader + h + "  a\n" + h + "  b/c\n", {{h, "a"}, {h, "b/c"}}, std::nullopt},
        {"CRLF", "# x\r\n" + h + "  a\r\n" + h + "  b/c\r\n", {{h, "a"}, {h, "b/c"}}, std::nullopt},
        {"carriage returns at both ends", "\r" + h + "  a\r\r\n", {{h, "a"}}, std::nullopt},
        {"no final line feed", h + "  a\n" + h + "  last", {{h, "a"}, {h, "last"}}, std::nullopt},
        {"comments and empty lines anywhere",
         "\n" + h + "  a\n#" + h + "  skipped\n\r\n\n#\n" + h + "  b\n",
         {{h, "a"}, {h, "b"}},
         std::nullopt},
        {"comments between records",
         h + "  a\n# note\n\r\n" + h + "  b\n",
         {{h, "a"}, {h, "b"}},
         std::nullopt},
        {"three spaces", h + "   leading\n", {{h, " leading"}}, std::nullopt},
        {"two spaces inside the path", h + "  x  y\n", {{h, "x  y"}}, std::nullopt},
        {"checksum is not lower-cased", "ABC  x\n", {{"ABC", "x"}}, std::nullopt},
        {"bytes that are not UTF-8", h + "  \xff\xfe\n", {{h, "\xff\xfe"}}, std::nullopt},
        {"escaped form", "\\" + h + "  a\\\\b\\nc\\rd\r\n", {{h, "a\\b\nc\rd"}}, std::nullopt},
        {"plain backslash of another tool", h + "  a\\b\n", {{h, "a\\b"}}, std::nullopt},
        {"no separator", h + "  a\n" + h + " b\n" + h + "  c\n", {{h, "a"}}, corrupt},
        {"empty checksum", "  a\n", {}, corrupt},
        {"empty path", h + "  \r\n", {}, corrupt},
        {"unknown escape", "\\" + h + "  a\\tb\n", {}, corrupt},
        {"trailing lone backslash", "\\" + h + "  a\\\n", {}, corrupt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ReadOutcome outcome = readManifestText(c.content);
        EXPECT_EQ(outcome.records, c.records);
        EXPECT_EQ(outcome.errorCode, c.errorCode);
    }
}

TEST(ManifestReaderTest, ReturnsLinesWithCarriageReturnsTrimmed) {
    ScratchDirectory scratch;
    writeFile(scratch.path() / "m", "\rone\r\n\r\n#two\nthree");
    ManifestReader reader(DirectoryHandle::open(scratch.path()), "m");
    std::vector<std::string> lines;
    // An empty line comes back as an empty string and the end of the file as an empty optional, so
    // the blank second line does not stop the loop. Unlike nextRecord, nextLine hands out comment
    // lines too.
    while (auto line = reader.nextLine()) {
        lines.push_back(*line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "", "#two", "three"}));
    // Asking again after the end must give the same answer instead of an error.
    EXPECT_EQ(reader.nextLine(), std::nullopt);
}

TEST(ManifestReaderTest, OpenFailsOnMissingFileAndOnALink) {
    ScratchDirectory scratch;
    writeFile(scratch.path() / "real.md5", md5ManifestHeader);
    // The link points to a readable manifest in the same folder, so only its being a link can make
    // the open fail.
    fs::create_symlink("real.md5", scratch.path() / "link.md5");
    const auto folder = DirectoryHandle::open(scratch.path());
    EXPECT_THROW(ManifestReader(folder, "missing.md5"), platform::SystemError);
    EXPECT_THROW(ManifestReader(folder, "link.md5"), platform::SystemError);
}

} // namespace
} // namespace brimvale
