/*
 * Checks the plain-text copy report at two levels. The content tests take a ReportMeta from
 * baseMeta, change fields where needed, pass it to copyReportText and compare the returned string.
 * The file tests run writeCopyReport on a real scratch folder and look at what is left there
 * afterwards. Where clock times are compared, ScopedTimeZone has to be alive before the text is
 * built, because the report prints local time.
 */
#include "engine/TextReportWriter.h"
#include "platform/ByteCountFormatter.h"
#include "platform/SystemError.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brimvale {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

// Pins the process time zone for one test and restores the previous one.
class ScopedTimeZone final {
public:
    // getenv returns a pointer into the environment, so the old value is copied before setenv can
    // overwrite it. tzset then makes the C library's local time functions use the new zone.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            previous_ = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // An empty previous_ means TZ was absent at the start. It is then unset, not set to an empty
    // string, which glibc would read as UTC. tzset has to follow either branch, or the pinned zone
    // could stay in force.
    ~ScopedTimeZone() {
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> previous_;
};

const system_clock::time_point start = sys_days{2026y / 3 / 4} + 13h + 5min + 9s;

// The numbers divide evenly: 3,000,000 bytes in 2.5 seconds give the 1,200,000 bytes per second
// that the exact-text test expects.
ReportMeta baseMeta() {
    ReportMeta meta;
    meta.sourceRoot = "/media/u/CARD_A";
    meta.destinationFolder = "/srv/dest/JOB_1";
    meta.manifestURL = fs::path("/srv/dest/JOB_1/_BRIMVALE_SHA256_MANIFEST.sha256");
    meta.verifiedFileCount = 3;
    meta.totalBytes = 3'000'000;
    meta.checksumMode = ChecksumMode::sha256;
    meta.verificationPerformed = true;
    meta.startedAt = start;
    meta.finishedAt = start + milliseconds(2500);
    return meta;
}

const fs::path reportURL = "/srv/dest/JOB_1/_BRIMVALE_COPY_REPORT.txt";

bool endsWith(const std::string& text, const std::string& tail) {
    // The length test has to come first. With a tail longer than the text, the unsigned
    // subtraction would wrap round and compare would throw out_of_range.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Compares the whole report, so a change in wording, order or blank lines fails here. The run ends
// at 13:05:11.5 and prints as 13:05:11, so clock times are cut to whole seconds, while the
// duration keeps two decimals.
TEST(TextReportContent, ChecksumRunWithThreeFilesIsExact) {
    ScopedTimeZone zone("UTC0");
    const std::string expected = "Brimvale Copy Report\n"
                                 "===================\n"
                                 "\n"
                                 "Status: VERIFIED (SHA-256)\n"
                                 "Checksum Mode: SHA-256\n"
                                 "Start: 2026-03-04 13:05:09\n"
                                 "End: 2026-03-04 13:05:11\n"
                                 "Duration Seconds: 2.50\n"
                                 "Average Speed: " +
                                 platform::formatByteCount(1'200'000) +
                                 "/s\n"
                                 "\n"
                                 "Source: /media/u/CARD_A\n"
                                 "Destination: /srv/dest/JOB_1\n"
                                 "\n"
                                 "File Count: 3\n"
                                 "Total Bytes: 3000000\n"
                                 "Total Size: " +
                                 platform::formatByteCount(3'000'000) +
                                 "\n"
                                 "Manifest: _BRIMVALE_SHA256_MANIFEST.sha256\n"
                                 "Report File: _BRIMVALE_COPY_REPORT.txt\n"
                                 "\n"
                                 "Sample Files:\n"
                                 "  - A/1.MOV\n"
                                 "  - A/2.MOV\n"
                                 "  - clip 3.wav\n";
    EXPECT_EQ(copyReportText(baseMeta(), reportURL, {"A/1.MOV", "A/2.MOV", "clip 3.wav"}), expected);
}

// Each case starts from baseMeta, so the byte total stays at 3,000,000 even where the verified
// count is 0. The empty-source sentence therefore can't hinge on bytes, and the case with four
// verified files and no samples shows that an empty sample list alone doesn't trigger it.
TEST(TextReportContent, StatusAndClosingFollowTheRun) {
    struct Case {
        const char* name;
        ChecksumMode mode;
        bool hasManifest;
        std::int64_t verified;
        std::vector<SourceFileChange> changes;
        std::vector<std::string> samples;
        std::string status;
        // Has to match the very end of the text, including whether a newline follows. Sample lists
        // and the empty-source sentence end with one; a report that stops after the Report File
        // line or the change list doesn't.
        std::string ending;
    };
    // Source changes outrank the checksum mode: the md5 case with changes reads REVIEW REQUIRED,
    // although it has a manifest and two verified files.
    const std::vector<Case> cases = {
        {"md5",
         ChecksumMode::md5,
         true,
         2,
         {},
         {"a", "b"},
         "Status: VERIFIED (MD5)\n",
         "\n\nSample Files:\n  - a\n  - b\n"},
        {"names and sizes",
         ChecksumMode::none,
         false,
         4,
         {},
         {},
         "Status: COPIED (Name/size checked)\n",
         "\nManifest: (not generated)\nReport File: _BRIMVALE_COPY_REPORT.txt"},
        {"empty source",
         ChecksumMode::none,
         false,
         0,
         {},
         {},
         "Status: COPIED (Name/size checked)\n",
         "\nReport File: _BRIMVALE_COPY_REPORT.txt\n\nNo files were present in the source folder.\n"},
        {"empty checksum source",
         ChecksumMode::sha256,
         true,
         0,
         {},
         {},
         "Status: VERIFIED (SHA-256)\n",
         "Report File: _BRIMVALE_COPY_REPORT.txt\n\nNo files were present in the source folder.\n"},
        {"changes",
         ChecksumMode::md5,
         true,
         2,
         {{"Beta", SourceFileChange::Kind::added},
          {"Zeta", SourceFileChange::Kind::modified},
          {"alpha", SourceFileChange::Kind::removed}},
         {"x"},
         "Status: REVIEW REQUIRED (Source changed)\n",
         "Report File: _BRIMVALE_COPY_REPORT.txt\n\nSource changed during copy. Close apps writing to the "
         "source "
         "and run another pass.\nAdded: Beta\nModified: Zeta\nRemoved: alpha\n\nSample Files:\n  - x\n"},
        {"changes without samples",
         ChecksumMode::none,
         false,
         1,
         {{"DCIM/A.MOV", SourceFileChange::Kind::modified}},
         {},
         "Status: REVIEW REQUIRED (Source changed)\n",
         "the source and run another pass.\nModified: DCIM/A.MOV"},
    };
    for (const auto& c : cases) {
        auto meta = baseMeta();
        meta.checksumMode = c.mode;
        meta.manifestURL = c.hasManifest ? std::optional(fs::path("/srv/dest/JOB_1/M.md5")) : std::nullopt;
        meta.verifiedFileCount = c.verified;
        meta.sourceChanges = c.changes;
        const auto text = copyReportText(meta, reportURL, c.samples);
        EXPECT_NE(text.find("\n\n" + c.status), std::string::npos) << c.name << "\n" << text;
        EXPECT_TRUE(endsWith(text, c.ending)) << c.name << "\n" << text;
        EXPECT_EQ(text.find("File Count: " + std::to_string(c.verified) + "\n") != std::string::npos, true)
            << c.name;
    }
}

TEST(TextReportContent, EmptySourceShowsZeroCounts) {
    auto meta = baseMeta();
    meta.verifiedFileCount = 0;
    meta.totalBytes = 0;
    const auto text = copyReportText(meta, reportURL, {});
    EXPECT_NE(
        text.find("\nFile Count: 0\nTotal Bytes: 0\nTotal Size: " + platform::formatByteCount(0) + "\n"),
        std::string::npos)
        << text;
}

TEST(TextReportContent, DurationAndSpeed) {
    struct Case {
        nanoseconds duration;
        std::int64_t bytes;
        std::string durationText;
        std::int64_t speed;
    };
    // A zero or negative duration gives speed 0, which avoids dividing by zero. 1.235001 seconds
    // lies just above the halfway point and prints as 1.24; 1,000,000 bytes over that time is
    // about 809,715.94, rounded to 809,716. The last row would reach about 9e27 bytes per second,
    // so it is held at the int64 maximum.
    const std::vector<Case> cases = {
        {0s, 5'000'000, "0.00", 0},
        {-2s, 5'000'000, "-2.00", 0},
        {2s, 3, "2.00", 2},  // 1.5 rounds away from zero
        {4s, 10, "4.00", 3}, // 2.5 rounds away from zero
        {milliseconds(1234), 0, "1.23", 0},
        {milliseconds(1235) + microseconds(1), 1'000'000, "1.24", 809'716},
        {1ns, 9'000'000'000'000'000'000, "0.00", std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases) {
        auto meta = baseMeta();
        meta.totalBytes = c.bytes;
        // system_clock may tick more coarsely than nanoseconds, so the conversion has to be
        // explicit. The one-nanosecond row stays above zero only where the clock counts
        // nanoseconds, as in libstdc++.
        meta.finishedAt = meta.startedAt + duration_cast<system_clock::duration>(c.duration);
        const auto text = copyReportText(meta, reportURL, {});
        EXPECT_NE(text.find("\nDuration Seconds: " + c.durationText +
                            "\nAverage Speed: " + platform::formatByteCount(c.speed) + "/s\n"),
                  std::string::npos)
            << c.durationText << "\n"
            << text;
    }
}

// The end instant, 00:00:01.999 UTC on 5 March, is 16:00:01 on 4 March eight hours west, so the
// date has to be converted along with the hour. Rounding the 999 milliseconds up would show second
// 02.
TEST(TextReportContent, TimesUseTheLocalZoneAndTwentyFourHours) {
    struct Case {
        const char* zone;
        std::string startText;
        std::string endText;
    };
    // POSIX zone strings need no zone database: "XST-5:30" is five and a half hours east of UTC.
    const std::vector<Case> cases = {
        {"UTC0", "2026-03-04 13:05:09", "2026-03-05 00:00:01"},
        {"XST-5:30", "2026-03-04 18:35:09", "2026-03-05 05:30:01"},
        {"YST8", "2026-03-04 05:05:09", "2026-03-04 16:00:01"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so each zone is restored before the next one is pinned.
        ScopedTimeZone zone(c.zone);
        auto meta = baseMeta();
        meta.finishedAt = sys_days{2026y / 3 / 5} + 1s + milliseconds(999);
        const auto text = copyReportText(meta, reportURL, {});
        EXPECT_NE(text.find("\nStart: " + c.startText + "\nEnd: " + c.endText + "\n"), std::string::npos)
            << c.zone << "\n"
            << text;
    }
}

TEST(TextReportContent, SkippedVanishedFilesAreCountedAndNamed) {
    auto meta = baseMeta();
    meta.checksumMode = ChecksumMode::none;
    meta.manifestURL.reset();
    meta.skippedMissingFileCount = 2;
    const auto text = copyReportText(meta, reportURL, {}, {"DCIM/A003.MOV", "AUDIO/take 2.wav"});
    EXPECT_TRUE(endsWith(text, "\nReport File: _BRIMVALE_COPY_REPORT.txt\nSkipped Vanished Files: 2\n"
                               "  - DCIM/A003.MOV\n  - AUDIO/take 2.wav"))
        << text;

    meta.skippedMissingFileCount = 0;
    EXPECT_EQ(copyReportText(meta, reportURL, {}, {}).find("Skipped"), std::string::npos);
}

// File names reach the report by three routes: source changes, samples and skipped files. Each
// route gets a name with a line break followed by a false status, and the break has to come out as
// visible escape text.
TEST(TextReportContent, NamesWithLineBreaksCannotForgeLines) {
    auto meta = baseMeta();
    meta.sourceChanges = {{"evil\nStatus: VERIFIED (MD5)", SourceFileChange::Kind::added}};
    meta.skippedMissingFileCount = 1;
    const auto text = copyReportText(meta, reportURL, {"x\r\nStatus: VERIFIED (MD5)", "bell\x07"},
                                     {"gone\nStatus: VERIFIED (MD5)"});
    std::istringstream lines(text);
    int statusLines = 0;
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 matches only at the start of the line. The real status counts
        // once; an unescaped break would start another line with Status: and raise the count above
        // 1.
        statusLines += line.rfind("Status:", 0) == 0 ? 1 : 0;
        EXPECT_EQ(line.find('\r'), std::string::npos);
    }
    EXPECT_EQ(statusLines, 1) << text;
    EXPECT_NE(text.find("Added: evil\\nStatus: VERIFIED (MD5)"), std::string::npos) << text;
    EXPECT_NE(text.find("  - bell\\x07\n"), std::string::npos) << text;
}

// The byte E9 followed by a letter is not valid UTF-8, yet it has to appear unchanged, unlike the
// control characters in the test above.
TEST(TextReportContent, NonUtf8NamesPassThroughAsBytes) {
    auto meta = baseMeta();
    const std::string latin1 = "CLIP_\xE9t\xE9.MOV";
    const auto text = copyReportText(meta, reportURL, {latin1});
    EXPECT_NE(text.find("  - " + latin1 + "\n"), std::string::npos);
}

class TextReportFile : public testing::Test {
protected:
    void SetUp() override {
        root_ = scratch_.path();
        fs::create_directories(root_ / "job");
        fs::create_directories(root_ / "outside");
    }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Lists everything in the job folder, so a leftover temporary file would show up as a second
    // name. The iterator's order is unspecified, which doesn't matter while tests expect a single
    // entry.
    std::vector<std::string> jobNames() const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(root_ / "job")) {
            names.push_back(item.path().filename().string());
        }
        return names;
    }

    testsupport::TempDir scratch_;
    fs::path root_;
};

TEST_F(TextReportFile, WritesExactTextIntoTheJobFolderAndReplacesAnOldReport) {
    {
        std::ofstream old(root_ / "job" / "_BRIMVALE_COPY_REPORT.txt");
        old << "old report that says VERIFIED and is much longer than nothing at all\n";
    }
    auto meta = baseMeta();
    meta.destinationFolder = root_ / "job";
    const auto job = platform::DirectoryHandle::open(root_ / "job");
    const auto written = writeCopyReport(meta, job, {"a"}, {});
    EXPECT_EQ(written, root_ / "job" / "_BRIMVALE_COPY_REPORT.txt");
    EXPECT_EQ(read(written), copyReportText(meta, written, {"a"}));
    EXPECT_EQ(jobNames(), std::vector<std::string>{"_BRIMVALE_COPY_REPORT.txt"});
}

// baseMeta still names /srv/dest/JOB_1 as the destination, yet the report lands in the scratch
// folder, because the open directory handle decides the place.
TEST_F(TextReportFile, DoesNotWriteThroughALinkAtTheReportName) {
    const auto target = root_ / "outside" / "victim.txt";
    {
        std::ofstream victim(target);
        victim << "keep me";
    }
    fs::create_symlink(target, root_ / "job" / "_BRIMVALE_COPY_REPORT.txt");
    const auto job = platform::DirectoryHandle::open(root_ / "job");
    writeCopyReport(baseMeta(), job, {});
    EXPECT_EQ(read(target), "keep me");
    // is_regular_file follows links and would accept one that points at a regular file, so a link
    // has to be ruled out separately.
    EXPECT_FALSE(fs::is_symlink(root_ / "job" / "_BRIMVALE_COPY_REPORT.txt"));
    EXPECT_TRUE(fs::is_regular_file(root_ / "job" / "_BRIMVALE_COPY_REPORT.txt"));
}

TEST_F(TextReportFile, FailureLeavesNoPartialFile) {
    // A folder in the way makes the final rename fail.
    fs::create_directories(root_ / "job" / "_BRIMVALE_COPY_REPORT.txt");
    const auto job = platform::DirectoryHandle::open(root_ / "job");
    // The exception alone isn't enough: the listing below has to show just the blocking folder, so
    // the temporary file must be gone as well.
    EXPECT_THROW(writeCopyReport(baseMeta(), job, {"a"}), platform::SystemError);
    EXPECT_EQ(jobNames(), std::vector<std::string>{"_BRIMVALE_COPY_REPORT.txt"});
    EXPECT_TRUE(fs::is_directory(root_ / "job" / "_BRIMVALE_COPY_REPORT.txt"));
}

} // namespace
} // namespace brimvale
