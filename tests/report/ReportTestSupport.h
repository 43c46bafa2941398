/*
 * Sets up and runs copies that write a report, and reads the finished PDF back for the tests. A
 * test takes its folders and a filled-in request from ReportFolders, changes what it needs and
 * runs it either in place, where errors are thrown, or in a thread whose future gives the outcome
 * as text. The PDF is then read with the poppler command-line tools, whose output goes into the
 * same scratch folder. Helpers that return a value report a failed tool as a test failure and
 * carry on, so a test may go on with empty results.
 */
#pragma once

#include "engine/CopyRunController.h"
#include "engine/SecureCopyEngine.h"
#include "report/DeliveryReportWriter.h"
#include "support/Files.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <QColor>
#include <QImage>
#include <algorithm>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace brimvale::reporttest {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::runProgram;
using testsupport::TempDir;
using testsupport::writeFile;
using testsupport::writeScript;

inline const fs::path reportName = "_BRIMVALE_COPY_REPORT.pdf";

// A source folder and a destination root in one scratch folder; runs write job folder "JOB".
class ReportFolders {
public:
    // Only the source and the destination root are made here; the job folder is left to the run,
    // so its absence shows that nothing was written.
    ReportFolders() {
        fs::create_directories(source());
        fs::create_directories(destination());
    }
    fs::path source() const { return scratch_.path() / "CARD"; }
    fs::path destination() const { return scratch_.path() / "DEST"; }
    fs::path job() const { return destination() / "JOB"; }
    fs::path report() const { return job() / reportName; }
    const fs::path& scratch() const { return scratch_.path(); }

    // Both reports and the camera metadata are switched on. Thumbnails are not set here, so a test
    // that wants them asks for them itself.
    CopyRequest request(ChecksumMode mode = ChecksumMode::md5) const {
        CopyRequest request;
        request.sourceRoot = source();
        request.destinationRoot = destination();
        request.folderName = "JOB";
        request.checksumMode = mode;
        request.writeTextReport = true;
        request.writePDFReport = true;
        request.retrieveCameraMetadataForPDFReport = true;
        return request;
    }

private:
    TempDir scratch_;
};

// Tools found only in `folder` (fake ffmpeg and ffprobe scripts), or nowhere when it is empty.
inline ToolLocator toolsIn(const fs::path& folder) {
    ToolSearchPaths paths;
    paths.resourceDirectory = folder;
    // Without system directories and a search path, an ffmpeg installed on the machine cannot
    // stand in for a fake one that is absent.
    paths.systemDirectories = {};
    paths.searchPath = std::nullopt;
    return ToolLocator(paths);
}

inline CopyResult runWithReport(const CopyRequest& request, PdfReportWriter& writer) {
    SecureCopyEngine::Options options;
    // The engine gets a plain pointer, so the writer stays the caller's and has to live until the
    // copy returns.
    options.pdfReportWriter = &writer;
    SecureCopyEngine engine(options);
    return engine.copyAndVerify(request);
}

inline CopyResult runWithReport(const CopyRequest& request) {
    DeliveryReportWriter writer;
    return runWithReport(request, writer);
}

// A run in its own thread; its outcome is "finished", "cancelled" or the error's description.
inline std::future<std::string> startRunWithReport(const CopyRequest& request, PdfReportWriter& writer) {
    // The thread starts at once and holds references, so the request and writer must outlive it; a
    // temporary request would dangle. The future's destructor waits for the run to end.
    return std::async(std::launch::async, [&request, &writer] {
        try {
            runWithReport(request, writer);
        } catch (const CopyError& error) {
            // Only a CopyError becomes text; another exception is thrown again by get() in the
            // test.
            return error.isCancelled() ? std::string("cancelled") : error.description();
        }
        return std::string("finished");
    });
}

// A poppler tool's output written to a file (its warnings stay apart on the standard error).
inline std::string popplerOutput(std::vector<std::string> argv, const fs::path& pdf,
                                 const fs::path& scratch) {
    // The output file is the same for every call and is read back before returning, so one scratch
    // folder must not serve two calls at once.
    const fs::path out = scratch / "poppler-output.txt";
    argv.push_back(pdf.string());
    argv.push_back(out.string());
    const auto result = runProgram(argv);
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    return testsupport::readFileOrEmpty(out);
}

// `pdftotext -layout`, pages separated by form feeds.
inline std::string layoutText(const fs::path& pdf, const fs::path& scratch) {
    return popplerOutput({"pdftotext", "-layout"}, pdf, scratch);
}

// The text with every run of white space as one blank: wrapped values read as one line.
inline std::string flowText(const fs::path& pdf, const fs::path& scratch) {
    const std::string raw = popplerOutput({"pdftotext"}, pdf, scratch);
    // Form feeds are white space too, so page breaks vanish here; a test that looks at single
    // pages needs layoutText and pages.
    return std::regex_replace(raw, std::regex("\\s+"), " ");
}

inline std::string programOutput(const std::vector<std::string>& argv) {
    const auto result = runProgram(argv);
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    return result.output;
}

inline std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    // The search goes on behind each match, so matches do not overlap: "aa" is found once in
    // "aaa". The needle must not be empty, as its length is what moves the search forward.
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

inline std::vector<std::string> pages(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    // Each form feed ends a page, an empty one included: "A\fB\f" gives "A" and "B".
    for (auto feed = text.find('\f'); feed != std::string::npos; feed = text.find('\f', start)) {
        result.push_back(text.substr(start, feed - start));
        start = feed + 1;
    }
    // What follows the last form feed counts as a page only if it holds more than blanks and line
    // ends.
    if (start < text.size() && text.find_first_not_of(" \n", start) != std::string::npos) {
        result.push_back(text.substr(start));
    }
    return result;
}

inline std::vector<fs::path> filesNamed(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> found;
    // Looks at the folder itself and not below it, in no particular order; a folder that does not
    // exist throws.
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(prefix)) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// The images of a report, extracted as PNG files.
inline std::vector<QImage> embeddedImages(const fs::path& pdf, const fs::path& scratch) {
    // The folder is not emptied first, so use a scratch folder for one report only, or pictures of
    // an earlier one may be returned as well.
    const fs::path folder = scratch / "images";
    fs::create_directories(folder);
    // pdfimages numbers its files after the prefix, as in image-000.png and image-001.png, which
    // lets the sort by name restore the document's order.
    const auto result = runProgram({"pdfimages", "-png", pdf.string(), (folder / "image").string()});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    std::vector<fs::path> files(fs::directory_iterator(folder), fs::directory_iterator{});
    // In the order they appear in the document.
    std::sort(files.begin(), files.end());
    std::vector<QImage> images;
    for (const auto& file : files) {
        images.emplace_back(QString::fromStdString(file.string()));
    }
    return images;
}

inline void writeImage(const fs::path& path, const QColor& colour, const char* format = "JPG") {
    // 160 x 90 is larger than the 132 x 84 pixels the tests allow for a picture in the report, so
    // scaling is put to work.
    QImage image(160, 90, QImage::Format_RGB32);
    image.fill(colour);
    // The format is passed on because a name such as A001.THM does not tell Qt which one to write.
    // A failed save ends only this helper; the calling test goes on.
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), format)) << path;
}

} // namespace brimvale::reporttest
