/*
 * Runs real copy jobs on small temporary trees and reads the resulting PDF report back as text, so
 * the checks see what a reader would. The usual path is to fill the source of a ReportFolders,
 * adjust a CopyRequest, call runWithReport and search the text from layoutText or flowText. A test
 * that runs a second job in the same folders removes the job folder first. The status table and
 * the hard-link test skip the copy: they hand a ReportMeta straight to reportStatus or to
 * DeliveryReportWriter.
 */
#include "ReportTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <thread>
#include <unistd.h>

namespace brimvale::reporttest {
namespace {

// Adds files to the source once the copy is under way, so the run finds them as source changes.
ProgressCallback addingSourceFiles(const fs::path& source, int count) {
    // The flag is shared because the lambda's call operator is const and could not change a bool
    // of its own. Copies of the callback also see the same flag, so the files are written once.
    auto added = std::make_shared<bool>(false);
    return [source, count, added](const CopyProgress& progress) {
        if (*added || progress.phase != CopyPhase::copying) {
            return;
        }
        *added = true;
        for (int index = 1; index <= count; ++index) {
            // Two digits keep name order equal to number order. Without the padding late10 would
            // sort before late2, and the test that expects late01 to late08 as the first eight
            // would not hold.
            char name[32];
            std::snprintf(name, sizeof name, "late%02d.txt", index);
            writeFile(source / name, "late");
        }
    };
}

TEST(DeliveryReport, StatusBadgeAndVerificationLineFollowTheRun) {
    struct Case {
        const char* name;
        ChecksumMode mode;
        int sourceChanges;
        const char* badge;
        const char* checksum;
        const char* method;
    };
    // A changed source alters the badge but not the checksum lines: the last case still names MD5.
    // With no checksum the run counts as copied, not verified.
    const Case cases[] = {
        {"md5", ChecksumMode::md5, 0, "VERIFIED", "MD5", "MD5 checksum verification"},
        {"sha256", ChecksumMode::sha256, 0, "VERIFIED", "SHA-256", "SHA-256 checksum verification"},
        {"no checksum", ChecksumMode::none, 0, "COPIED", "No Checksum", "Name/Size verification"},
        {"changed source", ChecksumMode::md5, 1, "REVIEW REQUIRED", "MD5", "MD5 checksum verification"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportFolders folders;
        writeFile(folders.source() / "notes.txt", "hello");
        CopyRequest request = folders.request(c.mode);
        if (c.sourceChanges > 0) {
            request.progress = addingSourceFiles(folders.source(), c.sourceChanges);
        }
        runWithReport(request);
        const std::string text = layoutText(folders.report(), folders.scratch());
        // Once in the header band and once on the file's row.
        EXPECT_EQ(occurrences(text, c.badge), 2u) << text;
        // The closing newline makes the value end its line, so a longer text that starts with the
        // same word does not match. The method pattern below has no such end and pins just the
        // start of its value.
        EXPECT_TRUE(std::regex_search(text, std::regex(std::string("CHECKSUM +") + c.checksum + "\n")))
            << text;
        EXPECT_TRUE(std::regex_search(text, std::regex(std::string("VERIFICATION METHOD +") + c.method)))
            << text;
    }
}

TEST(DeliveryReport, StatusTableIncludingARunWithoutVerification) {
    struct Case {
        bool verified;
        ChecksumMode mode;
        bool changed;
        const char* text;
        QColor colour;
    };
    // The rows fix the precedence. A source change wins whatever the other two fields say. After
    // that, Verified needs both a performed verification and a checksum mode other than none; if
    // one of them is lacking, as in the last two rows, the status is Copied.
    const Case cases[] = {
        {true, ChecksumMode::md5, true, "Review Required", QColor(255, 149, 0)},
        {false, ChecksumMode::sha256, true, "Review Required", QColor(255, 149, 0)},
        {true, ChecksumMode::sha256, false, "Verified", QColor(52, 199, 89)},
        {true, ChecksumMode::none, false, "Copied", QColor(0, 122, 255)},
        {false, ChecksumMode::md5, false, "Copied", QColor(0, 122, 255)},
    };
    for (const auto& c : cases) {
        ReportMeta meta;
        meta.verificationPerformed = c.verified;
        meta.checksumMode = c.mode;
        if (c.changed) {
            meta.sourceChanges.push_back({"A/B.mov", SourceFileChange::Kind::added});
        }
        const ReportStatus status = reportStatus(meta);
        EXPECT_EQ(status.text, c.text);
        EXPECT_EQ(status.color, c.colour) << c.text;
    }
}

TEST(DeliveryReport, SummaryWarningsAndSectionsFollowTheSwitches) {
    ReportFolders folders;
    writeFile(folders.source() / "notes.txt", "hello");
    {
        SCOPED_TRACE("metadata on, nothing to warn about");
        runWithReport(folders.request());
        const std::string text = flowText(folders.report(), folders.scratch());
        EXPECT_NE(text.find("WARNINGS None"), std::string::npos) << text;
        EXPECT_NE(text.find("VIDEO CLIPS 0"), std::string::npos) << text;
        EXPECT_NE(text.find("CAMERA LAYOUT Unknown / custom media layout (Best effort)"), std::string::npos);
    }
    {
        SCOPED_TRACE("metadata off, timecode on");
        // Without this the second run would meet the job folder of the first.
        fs::remove_all(folders.job());
        auto request = folders.request();
        request.retrieveCameraMetadataForPDFReport = false;
        // Timecode is asked for here, yet the report must call it disabled: switching camera
        // metadata off overrides this switch.
        request.retrieveTimecodeForPDFReport = true;
        runWithReport(request);
        const std::string text = flowText(folders.report(), folders.scratch());
        EXPECT_NE(text.find("TIMECODE READING Disabled"), std::string::npos) << text;
        EXPECT_NE(text.find("WARNINGS Camera metadata retrieval disabled"), std::string::npos) << text;
        // The section has to be missing altogether. A count of 0 is right when metadata is on and
        // no clip was found, as in the block above.
        EXPECT_EQ(text.find("VIDEO CLIPS"), std::string::npos) << text;
        EXPECT_EQ(text.find("CAMERA LAYOUT"), std::string::npos) << text;
    }
}

TEST(DeliveryReport, TwelveSourceChangesListTheFirstEight) {
    ReportFolders folders;
    writeFile(folders.source() / "notes.txt", "hello");
    auto request = folders.request();
    request.progress = addingSourceFiles(folders.source(), 12);
    runWithReport(request);
    const std::string text = flowText(folders.report(), folders.scratch());
    // Twelve files arrive during the copy and eight are listed. The search for late09.txt covers
    // the whole report, so it also requires that files added late get no row in the file table.
    EXPECT_EQ(occurrences(text, "Source added: "), 8u) << text;
    EXPECT_NE(text.find("Source added: late08.txt"), std::string::npos) << text;
    EXPECT_EQ(text.find("late09.txt"), std::string::npos) << text;
    EXPECT_NE(text.find("REVIEW REQUIRED"), std::string::npos);
}

TEST(DeliveryReport, EmptyJobFolderAndTheJobsOwnFiles) {
    ReportFolders folders;
    {
        SCOPED_TRACE("empty source");
        runWithReport(folders.request());
        const std::string text = flowText(folders.report(), folders.scratch());
        EXPECT_NE(text.find("No copied files recorded."), std::string::npos) << text;
        EXPECT_NE(text.find("VIDEO CLIPS 0"), std::string::npos) << text;
    }
    {
        SCOPED_TRACE("a top-level _BRIMVALE_ file is left out, one in a folder is listed");
        fs::remove_all(folders.job());
        writeFile(folders.source() / "_BRIMVALE_NOTES.txt", "top");
        fs::create_directories(folders.source() / "A001");
        writeFile(folders.source() / "A001" / "_BRIMVALE_NOTES.txt", "inner");
        runWithReport(folders.request());
        const std::string text = layoutText(folders.report(), folders.scratch());
        // Both files have the same name, so the count tells them apart from a report that lists
        // both or neither. The A001 check then shows that the one listed is the inner file.
        EXPECT_EQ(occurrences(text, "_BRIMVALE_NOTES.txt"), 1u) << text;
        EXPECT_NE(text.find("A001"), std::string::npos) << text;
    }
}

// Hard links to one clip are files of their own in the folder: each has its row, with camera metadata on
// or off.
TEST(DeliveryReport, EveryHardLinkedFileHasItsRow) {
    ReportFolders folders;
    writeFile(folders.job() / "A001" / "C0001.MP4", "first clip");
    writeFile(folders.job() / "A001" / "C0002.MP4", "second clip");
    fs::create_directories(folders.job() / "B001");
    // B001 gets second names for the same two files: four directory entries over two sets of data.
    for (const char* name : {"C0001.MP4", "C0002.MP4"}) {
        fs::create_hard_link(folders.job() / "A001" / name, folders.job() / "B001" / name);
    }
    ReportMeta meta;
    meta.sourceRoot = folders.source();
    meta.destinationFolder = folders.job();
    for (const bool metadata : {true, false}) {
        SCOPED_TRACE(metadata ? "camera metadata on" : "camera metadata off");
        PdfReportSwitches switches;
        switches.retrieveCameraMetadata = metadata;
        const auto pdf = DeliveryReportWriter().renderPDFReport(meta, switches, {});
        ASSERT_TRUE(pdf);
        const fs::path file = folders.scratch() / "report.pdf";
        writeFile(file, *pdf);
        const std::string text = layoutText(file, folders.scratch());
        // One row comes from A001 and one from B001. Dropping entries that share a file identity
        // would leave one.
        EXPECT_EQ(occurrences(text, "C0001.MP4"), 2u) << text;
        EXPECT_EQ(occurrences(text, "C0002.MP4"), 2u) << text;
        // The clip count is part of the metadata section, so it can be checked just when metadata
        // is on.
        if (metadata) {
            EXPECT_NE(flowText(file, folders.scratch()).find("VIDEO CLIPS 4"), std::string::npos);
        }
    }
}

TEST(DeliveryReport, RowsFollowAFileManagersOrderWhateverTheLocale) {
    const char* previous = std::getenv("LC_ALL");
    // The value is copied before setenv, which may invalidate the pointer getenv returned. Later
    // the pointer is merely compared with null, to choose between restoring and unsetting.
    const std::string saved = previous ? previous : "";
    ::setenv("LC_ALL", "C", 1);
    ReportFolders folders;
    for (const char* name : {"Clip10.mov", "clip2.mov", "b.txt", "A.txt"}) {
        writeFile(folders.source() / name, name);
    }
    auto request = folders.request();
    request.retrieveCameraMetadataForPDFReport = false;
    runWithReport(request);
    const std::string text = layoutText(folders.report(), folders.scratch());
    std::vector<std::size_t> positions;
    // Plain byte order, as the C locale gives, would be A.txt, Clip10.mov, b.txt, clip2.mov. The
    // expected order ignores case and compares digits as numbers, so 2 comes before 10.
    for (const char* name : {"A.txt", "b.txt", "clip2.mov", "Clip10.mov"}) {
        positions.push_back(text.find(name));
        // A missing name would give npos, the largest value, and in last place it would still pass
        // as sorted.
        ASSERT_NE(positions.back(), std::string::npos) << name << "\n" << text;
    }
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << text;
    if (previous) {
        ::setenv("LC_ALL", saved.c_str(), 1);
    } else {
        ::unsetenv("LC_ALL");
    }
}

TEST(DeliveryReport, LetterPagesEmbeddedFontsAndContinuedPages) {
    ReportFolders folders;
    for (int index = 0; index < 100; ++index) {
        writeFile(folders.source() / ("file" + std::to_string(index) + ".txt"), "x");
    }
    auto request = folders.request();
    request.retrieveCameraMetadataForPDFReport = false;
    runWithReport(request);

    const std::string info = programOutput({"pdfinfo", folders.report().string()});
    EXPECT_NE(info.find("612 x 792 pts (letter)"), std::string::npos) << info;
    const std::string fonts = programOutput({"pdffonts", folders.report().string()});
    // pdffonts prints two heading lines before the fonts, so the newlines less two give the number
    // of fonts.
    const auto fontLines = std::count(fonts.begin(), fonts.end(), '\n') - 2;
    EXPECT_GE(fontLines, 2) << fonts;
    // The yes after the encoding is the embedded column. One match per font line means that no
    // font is left to the reader's system. In the pattern below, the last yes is the column for
    // the Unicode map, which lets text be searched and copied.
    EXPECT_EQ(static_cast<long>(occurrences(fonts, "Identity-H       yes")), fontLines) << fonts;
    EXPECT_TRUE(
        std::regex_search(fonts, std::regex("DejaVuSans\\S* +CID TrueType +Identity-H +yes +\\w+ +yes")))
        << fonts;

    const auto all = pages(layoutText(folders.report(), folders.scratch()));
    ASSERT_GE(all.size(), 3u);
    for (std::size_t page = 0; page < all.size(); ++page) {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        EXPECT_NE(all[page].find("Brimvale \u2022 Page " + std::to_string(page + 1)), std::string::npos);
        // Both sides are booleans: the continued heading must be on all pages but the first, which
        // has index 0.
        EXPECT_EQ(all[page].find("Brimvale Copy Report (continued)") != std::string::npos, page > 0);
        if (page > 0) {
            EXPECT_TRUE(std::regex_search(all[page], std::regex("PREVIEW +STATUS +SIZE +DETAILS +FILE")));
        }
    }
}

TEST(DeliveryReport, LongNamesStayInsideTheRightMargin) {
    ReportFolders folders;
    const std::string name = "A_VERY_LONG_CLIP_NAME_WITHOUT_ANY_BREAK_12345678";
    ASSERT_EQ(name.size(), 48u);
    writeFile(folders.source() / (name + ".txt"), "x");
    runWithReport(folders.request());
    const std::string boxes = popplerOutput({"pdftotext", "-bbox"}, folders.report(), folders.scratch());
    // Group 1 is the word's right edge in points and group 2 its text. The raw string needs its
    // own delimiter because the pattern itself contains a closing parenthesis followed by a quote.
    const std::regex word(
        R"re(<word xMin="[0-9.]+" yMin="[0-9.]+" xMax="([0-9.]+)" yMax="[0-9.]+">([^<]*)</word>)re");
    std::size_t words = 0;
    bool cutName = false;
    for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator();
         ++it) {
        ++words;
        // Letter paper is 612 points wide and the margin 34, so no word may end beyond 578.
        EXPECT_LE(std::stod((*it)[1]), 612.0 - 34.0) << (*it)[2];
        cutName = cutName || (*it)[2].str().starts_with("A_VERY_LONG");
    }
    // If the pattern matched nothing, the loop would check nothing and pass; this count rules that
    // out.
    EXPECT_GT(words, 20u);
    EXPECT_TRUE(cutName);
    EXPECT_NE(boxes.find("\u2026"), std::string::npos);
}

TEST(DeliveryReport, NamesFromTheCardReadAsTheirBytesSay) {
    ReportFolders folders;
    // The doubled backslashes in the shown names are literal: a tab must appear as a backslash and
    // a t, U+202E as a backslash, a u and four hex digits. For the last entry just the folder part
    // is searched for.
    const struct {
        std::string stored;
        std::string shown;
    } names[] = {
        {"tab\there.txt", "tab\\there.txt"},
        {"zero\u200Bwidth.txt", "zero\\u200Bwidth.txt"},
        {"arabic\u061Cmark.txt", "arabic\\u061Cmark.txt"},
        {"evil\u202Evom.mp4", "evil\\u202Evom.mp4"},
        {"two\nlines.txt", "two\\nlines.txt"},
        {"line\u2028sep.txt", "line\\u2028sep.txt"},
        {"dir\u202Eabc/inner.txt", "dir\\u202Eabc"},
    };
    for (const auto& name : names) {
        fs::create_directories((folders.source() / name.stored).parent_path());
        writeFile(folders.source() / name.stored, "x");
    }
    auto request = folders.request();
    request.retrieveCameraMetadataForPDFReport = false;
    runWithReport(request);
    const std::string text = flowText(folders.report(), folders.scratch());
    for (const auto& name : names) {
        EXPECT_NE(text.find(name.shown), std::string::npos) << name.shown << "\n" << text;
    }
    // Tab and newline are not in this list because the extracted text has newlines of its own and
    // may hold tabs.
    for (const char* hidden : {"\u200B", "\u061C", "\u202E", "\u2028"}) {
        EXPECT_EQ(text.find(hidden), std::string::npos);
    }
}

TEST(DeliveryReport, TwoDestinationsWriteTheirReportsAtOnce) {
    ReportFolders folders;
    for (int index = 0; index < 20; ++index) {
        writeFile(folders.source() / ("C" + std::to_string(index) + ".MP4"), "clip");
    }
    const fs::path backup = folders.scratch() / "BACKUP";
    fs::create_directories(backup);
    // Without media tools the probes end at once: the two documents are drawn side by side.
    DeliveryReportOptions options;
    options.tools = toolsIn(folders.scratch() / "no-tools");
    DeliveryReportWriter writer(options);
    auto second = folders.request();
    second.destinationRoot = backup;
    // The async policy forces a second thread; a deferred task would not start until get. The
    // lambda borrows the request and the writer, which are declared before the future and so
    // outlive it.
    auto other = std::async(std::launch::async, [&] { return runWithReport(second, writer); });
    const CopyResult first = runWithReport(folders.request(), writer);
    ASSERT_EQ(other.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const CopyResult result = other.get();
    for (const auto& report : {*first.pdfReportURL, *result.pdfReportURL}) {
        const std::string text = flowText(report, folders.scratch());
        EXPECT_NE(text.find("C19.MP4"), std::string::npos) << report;
        // Each report counts the 20 clips of its own run. A mix-up in the shared writer would show
        // as another number.
        EXPECT_NE(text.find("Incomplete metadata for 20 video file(s)"), std::string::npos) << text;
    }
}

TEST(DeliveryReport, CameraLayoutsReadTheirSidecarsThatAddASuffix) {
    ReportFolders folders;
    // Neither clip decodes: every value on their rows comes from the sidecar.
    fs::create_directories(folders.source() / "A001");
    writeFile(folders.source() / "A001" / "A001C001_230101AB.CRM", "not a clip");
    // The sidecar is the clip's name without its extension plus _META.XML here, and plus M01.XML
    // for the second clip, so a search for the bare clip name with an XML extension would find
    // neither.
    writeFile(folders.source() / "A001" / "A001C001_230101AB_META.XML",
              "<ClipInfo><VideoFrameRate>23.976</VideoFrameRate><Duration>240</Duration></ClipInfo>");
    fs::create_directories(folders.source() / "XDROOT" / "Clip");
    writeFile(folders.source() / "XDROOT" / "Clip" / "C0001.MP4", "not a clip");
    writeFile(folders.source() / "XDROOT" / "Clip" / "C0001M01.XML",
              R"(<NonRealTimeMeta><Duration>75</Duration><VideoFormat><VideoFrame captureFps="29.97p" )"
              R"(videoCodec="AVC_1920_1080_HP"/></VideoFormat></NonRealTimeMeta>)");
    runWithReport(folders.request());
    const std::string text = flowText(folders.report(), folders.scratch());
    // The values are formatted on the way: 23.976 is rounded to 23.98, 29.97p loses its letter,
    // and durations of 240 and 75 read as 4 minutes and as 1 minute 15 seconds.
    for (const char* expected :
         {"23.98 fps", "Dur: 00:04:00", "29.97 fps", "Dur: 00:01:15", "AVC_1920_1080_HP"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
}

} // namespace
} // namespace brimvale::reporttest
