#include "engine/SecureCopyEngine.h"

#include "engine/CopyIssue.h"
#include "engine/CopyRunController.h"
#include "engine/CopyTestSupport.h"
#include "engine/ManifestQueue.h"
#include "engine/ManifestReader.h"
#include "engine/PdfReportWriter.h"
#include "engine/SourceEnumerator.h"
#include "platform/UniqueFd.h"
#include "support/Mounts.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <map>
#include <regex>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/time.h>

namespace brimvale {
namespace {

namespace fs = std::filesystem;
using copytest::patternBytes;
using copytest::readFile;
using copytest::runProgram;
using copytest::ScratchDirectory;
using copytest::writeFile;

// 32 MiB, that is 32 * 1024 * 1024 bytes. Files of this size and of one byte more make a copy end
// exactly on the border and just past it.
constexpr std::size_t oneChunk = 33'554'432;

std::string modeName(ChecksumMode mode) {
    return std::string(rawValue(mode));
}

// Everything below `root` (not following links), as relative paths.
std::set<std::string> treeOf(const fs::path& root) {
    std::set<std::string> items;
    // A missing root gives an empty set instead of the exception the iterator would throw, so a
    // test can ask about a folder that was perhaps never made.
    if (!fs::exists(fs::symlink_status(root))) {
        return items;
    }
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        items.insert(fs::relative(item.path(), root).string());
    }
    return items;
}

// Splits at line feeds only, so a carriage return stays part of its line. A line feed at the end
// adds no empty line: "a\nb\n" and "a\nb" both give a and b. Empty lines in between are kept.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            if (start < text.size()) {
                result.push_back(text.substr(start));
            }
            break;
        }
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// Regular files that arrived under their final name directly in `folder`.
std::set<std::string> arrivedFiles(const fs::path& folder) {
    std::set<std::string> names;
    // With an error code the iterator does not throw when the folder is missing; the loop simply
    // finds nothing. A progress hook can therefore ask at any point of a run, even before the job
    // folder exists.
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error)) {
        const std::string name = item.path().filename().string();
        // A leading dot marks files still under their temporary names, so a half-written clip does
        // not count. The run's own manifest and report are left out as well.
        if (item.is_regular_file() && !name.starts_with(".") && !name.starts_with("_BRIMVALE_")) {
            names.insert(name);
        }
    }
    return names;
}

// The file a "Copying ..." report is about, or empty.
std::string fileBeingCopied(const CopyProgress& progress) {
    if (!progress.message.starts_with("Copying ")) {
        return {};
    }
    // For a message such as "Copying 1/3: a.mov" this gives a.mov. The first separator counts, so
    // a file name that itself contains a colon and a space stays whole.
    const std::size_t separator = progress.message.find(": ");
    return separator == std::string::npos ? std::string() : progress.message.substr(separator + 2);
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The pages of `file` held in the page cache.
std::size_t residentPages(const fs::path& file) {
    platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct ::stat status {};
    // An empty file ends here because mmap refuses a length of 0. Opening, mapping or asking may
    // fail too, and each of these gives 0, the same answer as for a file with nothing cached.
    if (!fd || ::fstat(fd.get(), &status) != 0 || status.st_size == 0) {
        return 0;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    // Mapping reads nothing by itself, so mincore can be asked about the pages without bringing
    // any of them into memory. The file's content must not be touched here, or the count would
    // include pages this function loaded.
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd.get(), 0);
    if (map == MAP_FAILED) {
        return 0;
    }
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // One entry for each page, rounded up: with pages of 4096 bytes a file of 4097 bytes needs
    // (4097 + 4095) / 4096 = 2 entries.
    std::vector<unsigned char> vector((size + page - 1) / page);
    std::size_t resident = 0;
    if (::mincore(map, size, vector.data()) == 0) {
        for (unsigned char entry : vector) {
            // Only the lowest bit of an entry has a defined meaning, namely that the page is
            // resident, so the other bits are masked off.
            resident += entry & 1u;
        }
    }
    ::munmap(map, size);
    return resident;
}

// Stands in for the PDF report, which lives in a layer the engine must not depend on.
class RecordingPdfReportWriter final : public PdfReportWriter {
public:
    // What one call was given, plus whether the text report was on disk at that moment. The flag
    // shows the order in which the engine produces the two reports.
    struct Call {
        ReportMeta meta;
        PdfReportSwitches switches;
        bool textReportWasWritten = false;
    };

    std::optional<std::string> renderPDFReport(const ReportMeta& meta, const PdfReportSwitches& switches,
                                               const std::function<bool()>&) override {
        // Recorded before the outcome is chosen, so a call that then throws or stops leaves its
        // trace too.
        calls.push_back({meta, switches, fs::exists(meta.destinationFolder / "_BRIMVALE_COPY_REPORT.txt")});
        if (failure) {
            throw *failure;
        }
        // A result without a value and without an error means that the writer was stopped; the
        // test expects the run to end as cancelled.
        if (stops) {
            return std::nullopt;
        }
        return std::string("%PDF-1.4\n");
    }

    bool stops = false;

    std::vector<Call> calls;
    std::optional<CopyError> failure;
};

// Gives each test an empty source and destination in a scratch folder of its own. The job folder
// always has the name JOB, and a test that wants a second run to meet the first one's folder just
// leaves it in place.
class SecureCopyEngineTest : public ::testing::Test {
protected:
    fs::path source() const { return scratch_.path() / "source"; }
    fs::path destination() const { return scratch_.path() / "destination"; }
    fs::path job() const { return destination() / "JOB"; }
    const fs::path& scratch() const { return scratch_.path(); }

    void SetUp() override {
        fs::create_directories(source());
        fs::create_directories(destination());
    }

    CopyRequest request(ChecksumMode mode) {
        CopyRequest request;
        request.sourceRoot = source();
        request.destinationRoot = destination();
        request.folderName = "JOB";
        request.checksumMode = mode;
        request.writeTextReport = true;
        // The callback captures the fixture and looks up onProgress at each report, so a test may
        // set, swap or clear the hook after it has built the request. The report is stored before
        // the hook runs.
        request.progress = [this](const CopyProgress& progress) {
            reports.push_back(progress);
            if (onProgress) {
                onProgress(progress);
            }
        };
        return request;
    }

    // Runs and returns the error; fails the test when the run succeeds.
    CopyError runExpectingFailure(SecureCopyEngine& engine, const CopyRequest& request) {
        // Only a CopyError is caught; any other exception leaves this function and fails the test
        // by itself. When the run succeeds, the test is already marked as failed and the cancelled
        // error is returned just to give the caller something to look at.
        try {
            engine.copyAndVerify(request);
        } catch (const CopyError& error) {
            return error;
        }
        ADD_FAILURE() << "the run succeeded";
        return CopyError(SecureCopyError::cancelled());
    }

    // Nested and empty folders, hidden items, relative, absolute and dangling links, a link to a folder,
    // an empty file, files of one chunk and one byte more, names with spaces and non-ASCII letters.
    void makeFixtureTree() {
        writeFile(source() / "DCIM/100CANON/IMG 0001.JPG", patternBytes(70'000, 1));
        writeFile(source() / "DCIM/100CANON/.hidden sidecar", "hidden\n");
        fs::create_directories(source() / "empty folder");
        fs::create_directories(source() / "nested/a/b/empty");
        writeFile(source() / "nested/a/b/c/deep  two spaces.txt", "deep\n");
        writeFile(source() / ".hidden folder/inside.txt", "inside\n");
        writeFile(source() / "zero.bin", "");
        writeFile(source() / "big/one chunk.bin", patternBytes(oneChunk, 2));
        writeFile(source() / "big/one chunk plus one.bin", patternBytes(oneChunk + 1, 3));
        writeFile(source() / "Müsik/Ünïcödé ファイル.wav", patternBytes(4096, 4));
        fs::create_directories(source() / "links");
        fs::create_symlink("../zero.bin", source() / "links/relative");
        // The absolute link leads into the source. Its copy must keep that very text and not be
        // redirected into the job folder, which the test confirms by reading the link back.
        fs::create_symlink(source() / "nested/a/b/c/deep  two spaces.txt", source() / "links/absolute");
        fs::create_symlink("does-not-exist", source() / "links/dangling");
        fs::create_symlink("../nested", source() / "links/to folder");
    }

    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        for (const auto& report : reports) {
            result.push_back(report.message);
        }
        return result;
    }

    // Collects over all the runs of one test. The loops that look at the messages of a single
    // round clear it first.
    std::vector<CopyProgress> reports;
    std::function<void(const CopyProgress&)> onProgress;

private:
    ScratchDirectory scratch_;
};

// ---------------------------------------------------------------------------------------------------
// Whole runs on a realistic tree

class FixtureTreeTest : public SecureCopyEngineTest, public ::testing::WithParamInterface<ChecksumMode> {};

TEST_P(FixtureTreeTest, ArrivesIdenticalWithAManifestCoreutilsAcceptAndAReport) {
    const ChecksumMode mode = GetParam();
    makeFixtureTree();
    std::int64_t expectedBytes = 0;
    std::int64_t regularFiles = 0;
    std::int64_t links = 0;
    // The expected totals come from lstat on the source and not from the engine. For a link lstat
    // gives the length of the target's text, so a link adds that many bytes; folders add nothing.
    for (const auto& item : fs::recursive_directory_iterator(source())) {
        struct ::stat status {};
        ASSERT_EQ(::lstat(item.path().c_str(), &status), 0);
        if (S_ISREG(status.st_mode)) {
            ++regularFiles;
            expectedBytes += status.st_size;
        } else if (S_ISLNK(status.st_mode)) {
            ++links;
            expectedBytes += status.st_size;
        }
    }

    SecureCopyEngine engine;
    const CopyResult result = engine.copyAndVerify(request(mode));

    // With --no-dereference diff compares links by their target text. Following them instead would
    // make the dangling link an error and would accept a plain copy of the target in place of a
    // link.
    const auto diff =
        runProgram({"diff", "-r", "--no-dereference", "-x", "_BRIMVALE_*", source().string(), job().string()},
                   scratch());
    EXPECT_EQ(diff.exitStatus, 0) << diff.output;
    EXPECT_EQ(fs::read_symlink(job() / "links/absolute"), source() / "nested/a/b/c/deep  two spaces.txt");
    EXPECT_TRUE(fs::is_directory(job() / "nested/a/b/empty"));

    EXPECT_EQ(result.destinationFolderURL, job());
    EXPECT_EQ(result.checksumMode, mode);
    EXPECT_TRUE(result.verificationPerformed);
    EXPECT_FALSE(result.resumedExistingDestination);
    EXPECT_EQ(result.copiedFileCount, regularFiles + links);
    EXPECT_EQ(result.totalBytesCopied, expectedBytes);
    EXPECT_EQ(result.skippedMissingFileCount, 0);
    EXPECT_TRUE(result.sourceChanges.empty());
    EXPECT_EQ(result.reportURL, job() / "_BRIMVALE_COPY_REPORT.txt");
    EXPECT_FALSE(result.pdfReportURL);

    const auto report = lines(readFile(job() / "_BRIMVALE_COPY_REPORT.txt"));
    // A fatal check, because the next lines read the report by index.
    ASSERT_GE(report.size(), 16u);
    EXPECT_EQ(report[0], "Brimvale Copy Report");
    EXPECT_EQ(report[1], "===================");
    EXPECT_TRUE(contains(report, "Checksum Mode: " + std::string(displayName(mode))));
    EXPECT_TRUE(contains(report, "Source: " + source().string()));
    EXPECT_TRUE(contains(report, "Destination: " + job().string()));
    EXPECT_TRUE(contains(report, "Total Bytes: " + std::to_string(expectedBytes)));
    EXPECT_TRUE(contains(report, "Report File: _BRIMVALE_COPY_REPORT.txt"));

    // With the checksum off there is no manifest, and the four links count as verified along with
    // the eight regular files. The report then ends with its own name, without the sample list the
    // other two modes add.
    if (mode == ChecksumMode::none) {
        EXPECT_EQ(result.verifiedFileCount, regularFiles + links);
        EXPECT_FALSE(result.manifestURL);
        EXPECT_TRUE(contains(report, "Status: COPIED (Name/size checked)"));
        EXPECT_TRUE(contains(report, "Manifest: (not generated)"));
        EXPECT_TRUE(contains(report, "File Count: " + std::to_string(regularFiles + links)));
        EXPECT_EQ(report.back(), "Report File: _BRIMVALE_COPY_REPORT.txt");
        return;
    }
    // Links have no manifest line, so only regular files are verified by checksum.
    EXPECT_EQ(result.verifiedFileCount, regularFiles);
    const std::string manifestName =
        mode == ChecksumMode::md5 ? "_BRIMVALE_MD5_MANIFEST.md5" : "_BRIMVALE_SHA256_MANIFEST.sha256";
    EXPECT_EQ(result.manifestURL, job() / manifestName);
    const auto check =
        runProgram({mode == ChecksumMode::md5 ? "md5sum" : "sha256sum", "-c", manifestName}, job());
    EXPECT_EQ(check.exitStatus, 0) << check.output;
    // An exit status of 0 says that nothing listed is wrong, not that everything is listed.
    // Counting the OK lines shows that each regular file has its line.
    std::int64_t okLines = 0;
    for (const auto& line : lines(check.output)) {
        okLines += line.ends_with(": OK") ? 1 : 0;
    }
    EXPECT_EQ(okLines, regularFiles);
    EXPECT_TRUE(contains(report, "Status: VERIFIED (" + std::string(displayName(mode)) + ")"));
    EXPECT_TRUE(contains(report, "Manifest: " + manifestName));
    EXPECT_TRUE(contains(report, "File Count: " + std::to_string(regularFiles)));
    EXPECT_TRUE(contains(report, "Sample Files:"));
    // The tree holds eight regular files, of which the report names five as samples.
    EXPECT_EQ(std::count_if(report.begin(), report.end(),
                            [](const auto& line) { return line.starts_with("  - "); }),
              5);
}

INSTANTIATE_TEST_SUITE_P(EachMode, FixtureTreeTest,
                         ::testing::Values(ChecksumMode::none, ChecksumMode::md5, ChecksumMode::sha256),
                         [](const auto& info) { return modeName(info.param); });

// Small files are hashed on other threads while the next ones copy; their records still follow the walk,
// each with its own file's checksum, on both sides of the size up to which a file is hashed apart.
TEST_F(SecureCopyEngineTest, FilesHashedWhileOthersCopyKeepTheWalkOrderAndTheirOwnChecksums) {
    const auto limit = static_cast<std::size_t>(ManifestQueue::maxContentsSize);
    for (unsigned i = 0; i < 150; ++i) {
        // The sizes spread over 0 to 5999 bytes: i = 0 gives an empty file, 6 gives 5982 and 7
        // wraps round to 979. Each file has its own seed, so a checksum stored under the wrong
        // name fails the check.
        writeFile(source() / "DCIM" / ("IMG_" + std::to_string(i)), patternBytes((i * 997) % 6000, i));
    }
    writeFile(source() / "edge/below", patternBytes(limit - 1, 1));
    writeFile(source() / "edge/at", patternBytes(limit, 2));
    writeFile(source() / "edge/above", patternBytes(limit + 1, 3));
    std::vector<SourceEntry> walk;
    // The walk is done once on the unchanged source and serves as the reference order for both
    // modes.
    enumerateSourceEntries(source(), nullptr, MissingSourceFilePolicy::strictFail,
                           collectSourceEntries(walk));
    std::vector<std::string> filesInWalkOrder;
    for (const SourceEntry& entry : walk) {
        // Folders and links have no line in the manifest, so they are dropped from the reference
        // as well.
        if (!entry.isDirectory && !entry.isSymbolicLink) {
            filesInWalkOrder.push_back(entry.relativePath);
        }
    }

    for (const ChecksumMode mode : {ChecksumMode::md5, ChecksumMode::sha256}) {
        SCOPED_TRACE(modeName(mode));
        fs::remove_all(destination());
        SecureCopyEngine engine;
        const CopyResult result = engine.copyAndVerify(request(mode));
        EXPECT_EQ(result.verifiedFileCount, static_cast<std::int64_t>(filesInWalkOrder.size()));
        const std::string manifestName = result.manifestURL->filename().string();
        const auto check = runProgram(
            {mode == ChecksumMode::md5 ? "md5sum" : "sha256sum", "--strict", "-c", manifestName}, job());
        EXPECT_EQ(check.exitStatus, 0) << check.output;
        std::vector<std::string> listed;
        for (const ManifestRecord& record :
             copytest::readAllRecords(platform::DirectoryHandle::open(job()), manifestName)) {
            listed.push_back(record.relativePath);
        }
        // The checksum tools accept the lines in any order, so the order is compared here, record
        // by record, with the walk.
        EXPECT_EQ(listed, filesInWalkOrder);
    }
}

TEST_F(SecureCopyEngineTest, ChecksumPassReadsEachFileFromTheMediumNotFromThePageCache) {
    struct ::statfs filesystem {};
    ASSERT_EQ(::statfs(scratch().c_str(), &filesystem), 0);
    if (filesystem.f_type == TMPFS_MAGIC) {
        GTEST_SKIP() << "the temporary folder is on tmpfs, which keeps its pages in memory by nature";
    }
    // The check means something only where freshly written pages stay resident.
    writeFile(scratch() / "probe.bin", patternBytes(1 << 20, 9));
    // The probe was written a moment ago. If none of its pages are in memory, a count of zero for
    // the copied files would say nothing about the engine.
    if (residentPages(scratch() / "probe.bin") == 0) {
        GTEST_SKIP() << "this filesystem does not keep written pages resident, so residency proves nothing";
    }
    writeFile(source() / "big.bin", patternBytes(oneChunk + 1, 5));
    writeFile(source() / "clips/A001.MOV", patternBytes(3 << 20, 6));
    writeFile(source() / "clips/A002.MOV", patternBytes(1 << 20, 7));

    std::map<std::string, std::size_t> residentBeforeHashing;
    SecureCopyEngine::Options options;
    // Called for a file before it is hashed, with its path at the destination. A count of zero
    // means that the hash has to fetch the bytes from the drive; pages still in memory would let
    // the check pass on what was written there rather than on what was stored.
    options.beforeVerifyingFile = [&](const std::string& relativePath, const fs::path& destination) {
        residentBeforeHashing[relativePath] = residentPages(destination);
    };
    SecureCopyEngine engine(options);
    const CopyResult result = engine.copyAndVerify(request(ChecksumMode::sha256));

    EXPECT_EQ(result.verifiedFileCount, 3);
    // The whole map is compared, so a file for which the hook never ran fails the test just as one
    // with cached pages does.
    const std::map<std::string, std::size_t> expected = {
        {"big.bin", 0}, {"clips/A001.MOV", 0}, {"clips/A002.MOV", 0}};
    EXPECT_EQ(residentBeforeHashing, expected);
}

// ---------------------------------------------------------------------------------------------------
// Imported checksum lists

TEST_F(SecureCopyEngineTest, ImportedListSwitchesTheModeAsItsExtensionSays) {
    struct Case {
        ChecksumMode requested;
        std::string listName;
        std::string tool;
        ChecksumMode effective;
        bool imported;
    };
    // A list is taken up when the checksum is off, and then sets the mode, or when it fits the
    // requested mode. A SHA-256 list under requested MD5 changes nothing and travels as an
    // ordinary file. LIST.MD5 shows that the letter case of the extension does not matter.
    const std::vector<Case> cases = {
        {ChecksumMode::none, "docs/sums/LIST.MD5", "md5sum", ChecksumMode::md5, true},
        {ChecksumMode::none, "docs/sums/list.sha256", "sha256sum", ChecksumMode::sha256, true},
        {ChecksumMode::sha256, "docs/sums/list.sha", "sha256sum", ChecksumMode::sha256, true},
        {ChecksumMode::md5, "docs/sums/list.sha256", "sha256sum", ChecksumMode::md5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listName + " requested " + modeName(c.requested));
        fs::remove_all(source());
        fs::remove_all(destination());
        writeFile(source() / "A001.MOV", patternBytes(5000, 1));
        writeFile(source() / "sub/A002.MOV", patternBytes(6000, 2));
        // The tool runs at the top of the source, so the list names its files from there, with a
        // leading ./, although it is then saved two folders further down.
        const auto listed = runProgram({c.tool, "./A001.MOV", "./sub/A002.MOV"}, source());
        ASSERT_EQ(listed.exitStatus, 0);
        writeFile(source() / c.listName, listed.output);

        SecureCopyEngine engine;
        const CopyResult result = engine.copyAndVerify(request(c.requested));
        EXPECT_EQ(result.checksumMode, c.effective);
        EXPECT_EQ(result.importedChecksumSidecarURL.has_value(), c.imported);
        if (c.imported) {
            EXPECT_EQ(result.importedChecksumSidecarURL, source() / c.listName);
        }
        EXPECT_EQ(result.verifiedFileCount, 3); // both clips and the list itself
    }
}

TEST_F(SecureCopyEngineTest, FileThatDisagreesWithTheImportedListFailsVerification) {
    writeFile(source() / "A001.MOV", patternBytes(5000, 1));
    writeFile(source() / "A002.MOV", patternBytes(6000, 2));
    // The list was made before A002.MOV was damaged on the card.
    const auto listed = runProgram({"md5sum", "A001.MOV", "A002.MOV"}, source());
    ASSERT_EQ(listed.exitStatus, 0);
    writeFile(source() / "card.md5", listed.output);
    // Same size, other content, so a check of names and sizes would not notice the difference.
    writeFile(source() / "A002.MOV", patternBytes(6000, 3));

    SecureCopyEngine engine;
    // The checksum is requested off, and only the list in the source turns it on. The copy matches
    // the damaged file it was made from, so the error can come only from the comparison with the
    // list.
    const CopyError error = runExpectingFailure(engine, request(ChecksumMode::none));
    ASSERT_TRUE(error.secureCopyError()) << error.description();
    EXPECT_EQ(*error.secureCopyError(), SecureCopyError::checksumMismatch("A002.MOV"));
}

// ---------------------------------------------------------------------------------------------------
// Stop, resume and changes during the copy

TEST_F(SecureCopyEngineTest, StopEndsCancelledAndTheResumedRunReusesWhatArrived) {
    for (const ChecksumMode mode : {ChecksumMode::none, ChecksumMode::sha256}) {
        SCOPED_TRACE(modeName(mode));
        fs::remove_all(destination());
        fs::remove_all(source());
        for (int i = 0; i < 5; ++i) {
            writeFile(source() / ("clip" + std::to_string(i) + ".mov"), patternBytes(20'000, i + 1u));
        }
        CopyRunController stopped;
        auto first = request(mode);
        first.control = &stopped;
        onProgress = [&](const CopyProgress&) {
            // The stop is requested from within the run, once two clips have their final names.
            // This is what lets the resumed run be held to at least two reused files; it may be
            // more, as another clip can arrive before the stop takes effect.
            if (arrivedFiles(job()).size() >= 2) {
                stopped.requestStop();
            }
        };
        SecureCopyEngine engine;
        const CopyError error = runExpectingFailure(engine, first);
        EXPECT_TRUE(error.isCancelled()) << error.description();

        onProgress = nullptr;
        // The first controller has been told to stop, so the second run gets one of its own.
        CopyRunController fresh;
        auto again = request(mode);
        again.control = &fresh;
        SecureCopyEngine second;
        const CopyResult result = second.copyAndVerify(again);
        EXPECT_TRUE(result.resumedExistingDestination);
        EXPECT_EQ(result.destinationFolderURL, job());
        // Reused clips count as copied too, so the total stays five however many of them were
        // skipped as already present.
        EXPECT_GE(result.skippedExistingFileCount, 2);
        EXPECT_EQ(result.copiedFileCount, 5);
        EXPECT_EQ(result.verifiedFileCount, 5);
        const auto diff =
            runProgram({"diff", "-r", "-x", "_BRIMVALE_*", source().string(), job().string()}, scratch());
        EXPECT_EQ(diff.exitStatus, 0) << diff.output;
    }
}

TEST_F(SecureCopyEngineTest, ChangesMadeToTheSourceDuringTheCopyAreReported) {
    writeFile(source() / "a.mov", patternBytes(20'000, 1));
    writeFile(source() / "b.mov", patternBytes(20'000, 2));
    writeFile(source() / "c.mov", patternBytes(20'000, 3));
    std::string modified;
    // Acts once, at the first report that finds a finished clip. Since that clip has already been
    // copied, its copy keeps the old content, and the change shows only when the source is looked
    // at again.
    onProgress = [&](const CopyProgress&) {
        if (!modified.empty()) {
            return;
        }
        for (const std::string& name : arrivedFiles(job())) {
            // Same size, new date: a recorder rewriting a clip it already wrote.
            writeFile(source() / name, patternBytes(20'000, 7));
            // The date is set by hand, because the rewrite can follow the first write so closely
            // that its own time stamp would be hard to tell apart from it.
            const struct timeval later[2] = {{2'000'000'000, 0}, {2'000'000'000, 0}};
            ::utimes((source() / name).c_str(), later);
            writeFile(source() / "new.mov", "new");
            modified = name;
            break;
        }
    };
    SecureCopyEngine engine;
    const CopyResult result = engine.copyAndVerify(request(ChecksumMode::md5));

    ASSERT_FALSE(modified.empty());
    // The run still ends without an error. The changes come back in the result, in this order, and
    // the report asks for a review instead of claiming that all is verified.
    const std::vector<SourceFileChange> expected = {{modified, SourceFileChange::Kind::modified},
                                                    {"new.mov", SourceFileChange::Kind::added}};
    EXPECT_EQ(result.sourceChanges, expected);
    const auto report = lines(readFile(job() / "_BRIMVALE_COPY_REPORT.txt"));
    EXPECT_TRUE(contains(report, "Status: REVIEW REQUIRED (Source changed)"));
    EXPECT_TRUE(contains(report, "Modified: " + modified));
}

TEST_F(SecureCopyEngineTest, VanishedSourceFileIsSkippedAndNamedOnlyUnderSkipMissing) {
    struct Case {
        MissingSourceFilePolicy policy;
        bool succeeds;
    };
    for (const Case c : {Case{MissingSourceFilePolicy::skipMissing, true},
                         Case{MissingSourceFilePolicy::strictFail, false}}) {
        SCOPED_TRACE(std::string(rawValue(c.policy)));
        fs::remove_all(destination());
        fs::remove_all(source());
        for (const char* name : {"a.mov", "b.mov", "c.mov"}) {
            writeFile(source() / name, patternBytes(20'000, 1));
        }
        std::string vanished;
        onProgress = [&](const CopyProgress& progress) {
            const auto arrived = arrivedFiles(job());
            // Waits for a first finished clip, so the file is lost in the middle of the copy and
            // after the source was listed, and then does nothing more.
            if (!vanished.empty() || arrived.empty()) {
                return;
            }
            for (const char* name : {"a.mov", "b.mov", "c.mov"}) {
                // The file being copied at this moment is spared: it may already be open, and an
                // open file stays readable after its name is removed, so its loss could go
                // unnoticed. The choice falls on a file that has neither arrived nor begun.
                if (vanished.empty() && !arrived.contains(name) && fileBeingCopied(progress) != name) {
                    fs::remove(source() / name);
                    vanished = name;
                }
            }
        };
        auto run = request(ChecksumMode::sha256);
        run.missingSourceFilePolicy = c.policy;
        SecureCopyEngine engine;
        if (!c.succeeds) {
            const CopyError error = runExpectingFailure(engine, run);
            ASSERT_TRUE(error.secureCopyError()) << error.description();
            // The strict policy turns the same loss into an error that names the file.
            EXPECT_EQ(*error.secureCopyError(), SecureCopyError::sourceChanged(vanished));
            continue;
        }
        const CopyResult result = engine.copyAndVerify(run);
        EXPECT_EQ(result.skippedMissingFileCount, 1);
        EXPECT_EQ(result.copiedFileCount, 2);
        EXPECT_EQ(result.verifiedFileCount, 2);
        // The vanished clip drops out of the total as well: two clips of 20,000 bytes each remain.
        EXPECT_EQ(result.totalBytesCopied, 40'000);
        EXPECT_EQ(engine.skippedMissingFiles(), std::vector<std::string>{vanished});
        EXPECT_EQ(result.skippedMissingFiles, std::vector<std::string>{vanished});
        const auto report = lines(readFile(job() / "_BRIMVALE_COPY_REPORT.txt"));
        EXPECT_TRUE(contains(report, "Skipped Vanished Files: 1"));
        EXPECT_TRUE(contains(report, "  - " + vanished));
    }
}

TEST_F(SecureCopyEngineTest, MissingFileOnTheDestinationSideIsAFailureEvenUnderSkipMissing) {
    writeFile(source() / "big.bin", patternBytes(oneChunk + 1, 1));
    bool removed = false;
    onProgress = [&](const CopyProgress& progress) {
        if (removed || !progress.message.starts_with("Copying 1/")) {
            return;
        }
        // Something on the destination drive deletes the file being written.
        for (const auto& item : fs::directory_iterator(job())) {
            // The temporary name is the final name behind a dot, with a varying part after it,
            // hence the prefix. Removing an open file does not stop the writing to it, so the loss
            // can come to light only when the name is needed again.
            if (item.path().filename().string().starts_with(".big.bin.")) {
                fs::remove(item.path());
                removed = true;
            }
        }
    };
    auto run = request(ChecksumMode::sha256);
    run.missingSourceFilePolicy = MissingSourceFilePolicy::skipMissing;
    SecureCopyEngine engine;
    const CopyError error = runExpectingFailure(engine, run);

    ASSERT_TRUE(removed);
    ASSERT_TRUE(error.operationFailure()) << error.description();
    EXPECT_EQ(error.operationFailure()->operation, "Copy file");
    ASSERT_TRUE(error.operationFailure()->underlying->systemError());
    // The same code, ENOENT, would also come from a vanished source file, which this policy passes
    // over. Here the loss is on the destination side, so the run has to fail and the list of
    // skipped files has to stay empty.
    EXPECT_EQ(error.operationFailure()->underlying->systemError()->code, ENOENT);
    EXPECT_TRUE(engine.skippedMissingFiles().empty());
}

// ---------------------------------------------------------------------------------------------------
// Edge cases of a run

TEST_F(SecureCopyEngineTest, EmptySourceGivesAnEmptyVerifiedJob) {
    struct Case {
        ChecksumMode mode;
        std::vector<std::string> closingMessages;
        std::set<std::string> jobItems;
    };
    // A run without files still has to reach its closing messages, at full progress in the
    // verifying phase. The checksum modes leave a manifest, while the run with the checksum off
    // leaves an empty job folder.
    const std::vector<Case> cases = {
        {ChecksumMode::none,
         {"No files to verify (checksum off).", "Name/size verification complete (checksum off)."},
         {}},
        {ChecksumMode::md5, {"No files to verify (MD5)"}, {"_BRIMVALE_MD5_MANIFEST.md5"}},
        {ChecksumMode::sha256, {"No files to verify (SHA-256)"}, {"_BRIMVALE_SHA256_MANIFEST.sha256"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(modeName(c.mode));
        fs::remove_all(destination());
        reports.clear();
        auto run = request(c.mode);
        // Without the text report, the manifest is the only item a job folder may hold here.
        run.writeTextReport = false;
        SecureCopyEngine engine;
        const CopyResult result = engine.copyAndVerify(run);
        EXPECT_EQ(result.copiedFileCount, 0);
        EXPECT_EQ(result.verifiedFileCount, 0);
        EXPECT_EQ(result.totalBytesCopied, 0);
        EXPECT_EQ(treeOf(job()), c.jobItems);
        for (const auto& message : c.closingMessages) {
            const auto found = std::find_if(reports.begin(), reports.end(),
                                            [&](const auto& report) { return report.message == message; });
            ASSERT_NE(found, reports.end()) << message;
            EXPECT_EQ(found->fractionCompleted, 1.0);
            EXPECT_EQ(found->phase, CopyPhase::verifying);
        }
        if (c.mode != ChecksumMode::none) {
            // Both checksum cases list exactly one item, so the first element exists and is the
            // manifest. With nothing copied it holds its three header lines and no more.
            const std::string manifest = readFile(job() / *c.jobItems.begin());
            EXPECT_EQ(manifest, "# Brimvale Checksum Manifest\n# algorithm: " + modeName(c.mode) +
                                    "\n# format: <checksum>  <relative-path>\n");
        }
    }
}

TEST_F(SecureCopyEngineTest, FolderNamesAreCleanedAndNeverLeaveTheDestination) {
    // White space at both ends goes, including the multi-byte kinds in the fourth row; slash and
    // colon become underscores; and a name that ends up empty, a dot or two dots becomes OFFLOAD.
    // "../up" turns into the plain name ".._up", which no longer climbs. The fourth literal is
    // split because a hex escape swallows all hex digits after it, and the D of Day is one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"   ", "OFFLOAD"},
        {"", "OFFLOAD"},
        {" \tCard/A:B \n", "Card_A_B"},
        {"\xc2\xa0"
         "Day 1"
         "\xe2\x80\xa8",
         "Day 1"},
        {"..", "OFFLOAD"},
        {".", "OFFLOAD"},
        {"../up", ".._up"},
    };
    for (const auto& [requested, expected] : cases) {
        // Resuming is allowed, yet nothing may count as resumed. OFFLOAD comes up four times, so
        // this holds only as long as working out a name does not create the folder.
        const auto resolution = SecureCopyEngine::makeDestinationFolder(destination(), requested, true);
        EXPECT_EQ(resolution.url, destination() / expected) << requested;
        EXPECT_FALSE(resolution.didResume);
    }
}

TEST_F(SecureCopyEngineTest, ExistingJobFolderIsResumedOrGetsATimeStampedName) {
    fs::create_directories(destination() / "Card");
    const auto resumed = SecureCopyEngine::makeDestinationFolder(destination(), "Card", true);
    EXPECT_EQ(resumed, (DestinationFolderResolution{destination() / "Card", true}));

    // One fixed moment is handed to all three calls, so they arrive at the same stamp and are
    // bound to clash, even when the clock moves on to the next second in between.
    const auto now = std::chrono::system_clock::now();
    const auto stamped = SecureCopyEngine::makeDestinationFolder(destination(), "Card", false, now);
    EXPECT_FALSE(stamped.didResume);
    EXPECT_TRUE(std::regex_match(stamped.url.filename().string(), std::regex("Card_[0-9]{8}_[0-9]{6}")))
        << stamped.url;
    // Any kind of item takes the name: a file, and a dangling link.
    writeFile(stamped.url, "");
    const auto second = SecureCopyEngine::makeDestinationFolder(destination(), "Card", false, now);
    EXPECT_EQ(second.url, stamped.url.string() + "_2");
    // A check that follows links would take this name for free, as the link's target does not
    // exist. The third call must see the link itself and move on to _3.
    fs::create_symlink("nowhere", second.url);
    const auto third = SecureCopyEngine::makeDestinationFolder(destination(), "Card", false, now);
    EXPECT_EQ(third.url, stamped.url.string() + "_3");
}

TEST_F(SecureCopyEngineTest, LongJobNamesStayOneFileNameCutBetweenCharacters) {
    writeFile(source() / "clip.mov", "x");
    struct Case {
        std::string requested;
        std::size_t characterBytes;
    };
    // A file name may have 255 bytes. The first request fits but leaves too little room for a time
    // stamp, and the second is too long by itself. The third is one byte for a plus 127 characters
    // of two bytes, 255 in all, so its characters start at odd offsets and a cut at an even length
    // would split one.
    const std::vector<Case> cases = {
        {std::string(250, 'n'), 1},
        {std::string(400, 'n'), 1},
        {"a" +
             [] {
                 std::string text;
                 for (int i = 0; i < 127; ++i) {
                     text += "\xc3\xa9";
                 }
                 return text;
             }(),
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested.size());
        fs::remove_all(destination());
        // With resuming off, the first run can take the plain name, while the next two meet an
        // existing folder and need a suffix, which has to fit into the limit as well.
        for (int run = 0; run < 3; ++run) {
            auto job = request(ChecksumMode::none);
            job.folderName = c.requested;
            job.resumeExistingDestination = false;
            job.writeTextReport = false;
            SecureCopyEngine engine;
            const std::string name = engine.copyAndVerify(job).destinationFolderURL.filename().string();
            EXPECT_LE(name.size(), 255u);
            // The suffix begins with an underscore and the requested names contain none, so what
            // comes before it is the part that was kept. Without an underscore find gives npos,
            // and the minimum falls back to the whole name.
            const std::string kept = name.substr(0, std::min(name.find('_'), name.size()));
            EXPECT_EQ(c.requested.substr(0, kept.size()), kept);
            // The leading byte is taken off and the rest must consist of whole characters. With
            // two-byte characters a kept length of 239 gives 238 % 2 = 0, while 238 gives 237 % 2
            // = 1, a cut inside a character.
            EXPECT_EQ((kept.size() - 1) % c.characterBytes, 0u) << "cut inside a character";
        }
        // Three job folders with one clip each make six items, so no run went into the folder of
        // another.
        EXPECT_EQ(treeOf(destination()).size(), 6u);
    }
}

TEST_F(SecureCopyEngineTest, JobFolderInsideTheSourceIsRefusedBeforeAnythingIsCreated) {
    writeFile(source() / "clip.mov", "x");
    fs::create_symlink(source(), scratch() / "link-to-source");
    // Three ways into the source: the folder itself, a place below it that does not exist yet, and
    // a path that enters through a link from outside. The text of the third path does not begin
    // with the source's, so comparing the paths as written would miss it.
    const std::vector<fs::path> roots = {source(), source() / "not/yet/there",
                                         scratch() / "link-to-source/sub"};
    for (const auto& root : roots) {
        SCOPED_TRACE(root.string());
        auto run = request(ChecksumMode::md5);
        run.destinationRoot = root;
        SecureCopyEngine engine;
        const CopyError error = runExpectingFailure(engine, run);
        ASSERT_TRUE(error.secureCopyError()) << error.description();
        EXPECT_EQ(error.secureCopyError()->kind, SecureCopyError::Kind::destinationInsideSource);
        // The clip alone is left, so not even the missing parent folders were created before the
        // run was refused.
        EXPECT_EQ(treeOf(source()), std::set<std::string>{"clip.mov"});
    }
}

TEST_F(SecureCopyEngineTest, SourceInsideTheResumedJobFolderIsRefused) {
    // The source lies below JOB, and JOB already exists, so the run would resume it. Copying and
    // clearing up would then take place in the very folder that holds the originals.
    const fs::path nestedSource = job() / "card";
    writeFile(nestedSource / "clip.mov", "x");
    auto run = request(ChecksumMode::md5);
    run.sourceRoot = nestedSource;
    SecureCopyEngine engine;
    const CopyError error = runExpectingFailure(engine, run);
    ASSERT_TRUE(error.secureCopyError()) << error.description();
    EXPECT_EQ(error.secureCopyError()->kind, SecureCopyError::Kind::sourceInsideDestination);
    EXPECT_TRUE(error.description().starts_with("Source folder is inside the job folder"))
        << error.description();
    EXPECT_EQ(CopyIssue::describe(error, nestedSource, destination()).title,
              "Source is inside the destination");
    EXPECT_EQ(treeOf(job()), (std::set<std::string>{"card", "card/clip.mov"}));
}

TEST_F(SecureCopyEngineTest, JobFolderReachedThroughABindMountOfTheSourceIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "bind mounts need root";
    }
    writeFile(source() / "clip.mov", "x");
    // A bind mount shows the source under a second path with no link in it. Resolving the path
    // therefore does not lead back to the source, and only the identity of the folder gives it
    // away.
    testsupport::BindMount bind(source(), scratch() / "bound");
    if (!bind.mounted()) {
        GTEST_SKIP() << "mount --bind failed here";
    }
    auto run = request(ChecksumMode::none);
    run.destinationRoot = scratch() / "bound/offloads";
    SecureCopyEngine engine;
    const CopyError error = runExpectingFailure(engine, run);
    ASSERT_TRUE(error.secureCopyError()) << error.description();
    EXPECT_EQ(error.secureCopyError()->kind, SecureCopyError::Kind::destinationInsideSource);
    EXPECT_EQ(treeOf(source()), std::set<std::string>{"clip.mov"});
}

TEST_F(SecureCopyEngineTest, SymbolicLinksCountAsFilesButHaveNoManifestLine) {
    writeFile(source() / "clip.mov", "clip");
    fs::create_symlink("clip.mov", source() / "alias");
    fs::create_symlink("gone", source() / "dangling");
    struct Case {
        ChecksumMode mode;
        std::int64_t verified;
    };
    for (const Case c : {Case{ChecksumMode::none, 3}, Case{ChecksumMode::md5, 1}}) {
        SCOPED_TRACE(modeName(c.mode));
        fs::remove_all(destination());
        SecureCopyEngine engine;
        const CopyResult result = engine.copyAndVerify(request(c.mode));
        EXPECT_EQ(result.copiedFileCount, 3);
        EXPECT_EQ(result.verifiedFileCount, c.verified);
        // 4 bytes are the content of clip.mov, 8 the target text of alias and 4 the target text of
        // dangling.
        EXPECT_EQ(result.totalBytesCopied, 4 + 8 + 4);
        EXPECT_EQ(fs::read_symlink(job() / "dangling"), "gone");
    }
    // Left by the last round, which ran with MD5: three header lines and one line for clip.mov.
    const auto manifest = lines(readFile(job() / "_BRIMVALE_MD5_MANIFEST.md5"));
    EXPECT_EQ(manifest.size(), 4u);
}

// ---------------------------------------------------------------------------------------------------
// Sources and job folders the run must refuse

TEST_F(SecureCopyEngineTest, SourceHoldingThisRunsOwnFileNamesIsRefusedBeforeWritingAnything) {
    // Names a run uses at the top of a job folder. They are refused whatever the mode, so the MD5
    // request here fails over the SHA-256 manifest and the PDF report too. The last one differs in
    // letter case, which is the same file on a destination that ignores case.
    const std::vector<std::string> names = {"_BRIMVALE_MD5_MANIFEST.md5", "_BRIMVALE_SHA256_MANIFEST.sha256",
                                            "_BRIMVALE_COPY_REPORT.txt", "_BRIMVALE_COPY_REPORT.pdf",
                                            "_brimvale_copy_report.TXT"};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        fs::remove_all(source());
        writeFile(source() / "clip.mov", "x");
        writeFile(source() / name, "from an earlier job");
        SecureCopyEngine engine;
        const CopyError error = runExpectingFailure(engine, request(ChecksumMode::md5));
        // Not even the job folder may have been made by the time the run is refused.
        EXPECT_TRUE(treeOf(destination()).empty());
        const CopyIssue issue = CopyIssue::describe(error, source(), destination());
        EXPECT_NE(issue.explanation.find(name), std::string::npos) << issue.explanation;
        EXPECT_NE(issue.explanation.find("parent folder"), std::string::npos) << issue.explanation;
        EXPECT_EQ(issue.filePath, (source() / name).string());
    }
    // Deeper down such a name is just another file to copy.
    fs::remove_all(source());
    writeFile(source() / "old job/_BRIMVALE_COPY_REPORT.txt", "from an earlier job");
    SecureCopyEngine engine;
    EXPECT_EQ(engine.copyAndVerify(request(ChecksumMode::md5)).verifiedFileCount, 1);
    EXPECT_EQ(readFile(job() / "old job/_BRIMVALE_COPY_REPORT.txt"), "from an earlier job");
}

// Folders used on other systems hold "Icon\r"; a top-level "-" is what the checksum tools take for
// standard input. Every mode copies such names; the manifest is checked by coreutils with standard input
// on /dev/null and read back record for record; progress texts show the names escaped.
TEST_F(SecureCopyEngineTest, AwkwardNamesAreCopiedAndTheirManifestChecksWithCoreutils) {
    const std::vector<std::string> names = {
        "-", "Icon\r", "sub/Icon\r", "line\nfeed.mov", "back\\slash.mov", "sub/-"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        writeFile(source() / names[i], patternBytes(1000 + i, static_cast<unsigned>(i + 1)));
    }
    for (const ChecksumMode mode : {ChecksumMode::none, ChecksumMode::md5, ChecksumMode::sha256}) {
        SCOPED_TRACE(modeName(mode));
        fs::remove_all(destination());
        reports.clear();
        SecureCopyEngine engine;
        const CopyResult result = engine.copyAndVerify(request(mode));
        EXPECT_EQ(result.copiedFileCount, static_cast<std::int64_t>(names.size()));
        const auto diff =
            runProgram({"diff", "-r", "-x", "_BRIMVALE_*", source().string(), job().string()}, scratch());
        EXPECT_EQ(diff.exitStatus, 0) << diff.output;
        for (const auto& message : messages()) {
            EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
        }
        // Without a checksum there is no manifest, and the rest of the round is about the
        // manifest.
        if (!result.manifestURL) {
            continue;
        }
        const std::string program = mode == ChecksumMode::md5 ? "md5sum" : "sha256sum";
        const auto check =
            runProgram({program, "-c", "--strict", result.manifestURL->filename().string()}, job());
        EXPECT_EQ(check.exitStatus, 0) << check.output;
        // That the tools accept the list does not show that the program's own reader undoes the
        // escaping, so the names are read back through it and compared as they were given.
        std::vector<std::string> readBack;
        ManifestReader reader(platform::DirectoryHandle::open(job()), result.manifestURL->filename());
        while (const auto record = reader.nextRecord()) {
            readBack.push_back(record->relativePath);
        }
        std::vector<std::string> expected = names;
        // The manifest follows the walk, while names has the order written above. Sorting both
        // leaves only the names themselves to compare.
        std::sort(expected.begin(), expected.end());
        std::sort(readBack.begin(), readBack.end());
        EXPECT_EQ(readBack, expected);
    }
}

TEST_F(SecureCopyEngineTest, ResumedJobFolderThatIsALinkIsRefused) {
    writeFile(source() / "clip.mov", "x");
    fs::create_directories(scratch() / "elsewhere");
    // JOB exists, but as a link that leads out of the destination. Resuming it would put the files
    // into the other folder, which has to stay empty.
    fs::create_directory_symlink(scratch() / "elsewhere", job());
    SecureCopyEngine engine;
    const CopyError error = runExpectingFailure(engine, request(ChecksumMode::md5));
    EXPECT_NE(error.description().find("not a real folder"), std::string::npos) << error.description();
    EXPECT_TRUE(treeOf(scratch() / "elsewhere").empty());
}

TEST_F(SecureCopyEngineTest, LinkedFolderInsideAResumedJobFolderIsNeverWrittenThrough) {
    writeFile(source() / "DCIM/clip.mov", "x");
    fs::create_directories(scratch() / "elsewhere");
    fs::create_directories(job());
    // Here JOB is a real folder and only the one below it is a link, so a look at the job folder
    // alone would not catch it.
    fs::create_directory_symlink(scratch() / "elsewhere", job() / "DCIM");
    SecureCopyEngine engine;
    // The error itself is left open. What counts is that the run fails and that nothing lands
    // behind the link.
    runExpectingFailure(engine, request(ChecksumMode::none));
    EXPECT_TRUE(treeOf(scratch() / "elsewhere").empty());
}

TEST_F(SecureCopyEngineTest, FailedResumedRunLeavesNoEarlierReportAndNoPartialManifest) {
    for (int i = 0; i < 4; ++i) {
        writeFile(source() / ("clip" + std::to_string(i) + ".mov"), patternBytes(20'000, i + 1u));
    }
    SecureCopyEngine first;
    first.copyAndVerify(request(ChecksumMode::sha256));
    // No PDF writer is installed in this test, so a report from an earlier run is planted by hand.
    writeFile(job() / "_BRIMVALE_COPY_REPORT.pdf", "%PDF-1.4\n");

    // The card gained a clip; the second pass is stopped half-way.
    writeFile(source() / "clip9.mov", patternBytes(20'000, 9));
    CopyRunController controller;
    auto run = request(ChecksumMode::sha256);
    run.control = &controller;
    int filesHandled = 0;
    onProgress = [&](const CopyProgress& progress) {
        // Counts the reports about files, whether these are reused or copied, and stops the run at
        // the second one. The source has five clips by now, so the run is cut off before it can
        // finish.
        if (progress.message.starts_with("Resuming: ") || progress.message.starts_with("Copying ")) {
            if (++filesHandled == 2) {
                controller.requestStop();
            }
        }
    };
    SecureCopyEngine second;
    EXPECT_TRUE(runExpectingFailure(second, run).isCancelled());

    // The first run left its manifest and text report under these names. Finding them after a
    // failed run would present an old verdict as one on the present content.
    const auto items = treeOf(job());
    EXPECT_FALSE(items.contains("_BRIMVALE_COPY_REPORT.txt"));
    EXPECT_FALSE(items.contains("_BRIMVALE_COPY_REPORT.pdf"));
    // The earlier manifest went with the earlier reports: it no longer describes the folder.
    EXPECT_FALSE(items.contains("_BRIMVALE_SHA256_MANIFEST.sha256"));
    // treeOf lists hidden items too, so a manifest or clip left under its temporary name would
    // turn up here.
    for (const auto& item : items) {
        EXPECT_FALSE(item.ends_with(".part")) << item;
    }
}

TEST_F(SecureCopyEngineTest, NamesDifferingOnlyInCaseOnACaseBlindDestinationFailClearly) {
    const std::string reason = testsupport::loopMountUnavailableReason("mkfs.vfat");
    if (!reason.empty()) {
        GTEST_SKIP() << reason;
    }
    testsupport::LoopMount fat(scratch() / "fat.img", "mkfs.vfat", scratch() / "fat");
    if (!fat.made() || !fat.mount()) {
        GTEST_SKIP() << "could not make or mount a FAT image";
    }
    // Same size, different content: a names-and-sizes check alone would pass.
    writeFile(source() / "clip.mov", patternBytes(10'000, 1));
    writeFile(source() / "CLIP.MOV", patternBytes(10'000, 2));
    auto run = request(ChecksumMode::none);
    // FAT ignores letter case, so both names reach a single file there, and one clip would take
    // the place of the other.
    run.destinationRoot = fat.mountPoint();
    SecureCopyEngine engine;
    const CopyError error = runExpectingFailure(engine, run);
    EXPECT_NE(error.description().find("clip.mov"), std::string::npos) << error.description();
    EXPECT_NE(error.description().find("CLIP.MOV"), std::string::npos) << error.description();
    EXPECT_NE(error.description().find("letter case"), std::string::npos) << error.description();
}

TEST_F(SecureCopyEngineTest, SecondSourceNameReachingAFileThisRunWroteFailsClearly) {
    // A hard link made between the two copies gives the second name the first file, as a destination that
    // ignores letter case does; this runs where no such filesystem can be mounted.
    writeFile(source() / "clip.mov", patternBytes(10'000, 1));
    writeFile(source() / "CLIP.MOV", patternBytes(10'000, 2));
    std::string aliased;
    onProgress = [&](const CopyProgress& progress) {
        const auto arrived = arrivedFiles(job());
        // Waits until exactly one of the two clips has arrived, and acts once.
        if (!aliased.empty() || arrived.size() != 1) {
            return;
        }
        const std::string first = *arrived.begin();
        const std::string second = first == "clip.mov" ? "CLIP.MOV" : "clip.mov";
        // The order of the walk is not assumed, so the second name is taken from what arrived
        // first. The link has to be in place before the engine begins with that file, which is why
        // a report about it is passed over.
        if (fileBeingCopied(progress) != second) {
            fs::create_hard_link(job() / first, job() / second);
            aliased = second;
        }
    };
    SecureCopyEngine engine;
    const CopyError error = runExpectingFailure(engine, request(ChecksumMode::none));
    ASSERT_FALSE(aliased.empty());
    ASSERT_TRUE(error.operationFailure()) << error.description();
    // The first clip arrived as it should, so the error has to point to the second one as its
    // source.
    EXPECT_EQ(error.operationFailure()->source, source() / aliased);
    EXPECT_NE(error.description().find("letter case"), std::string::npos) << error.description();
}

// ---------------------------------------------------------------------------------------------------
// The PDF report seam

TEST_F(SecureCopyEngineTest, PdfReportIsWrittenThroughTheInstalledWriterOrTheRunFails) {
    writeFile(source() / "clip.mov", "clip");
    {
        SCOPED_TRACE("no writer installed");
        auto run = request(ChecksumMode::md5);
        // Asked for a PDF with no writer to make it, the run has to fail rather than leave the
        // report out in silence.
        run.writePDFReport = true;
        SecureCopyEngine engine;
        const CopyError error = runExpectingFailure(engine, run);
        EXPECT_NE(error.description().find("PDF report"), std::string::npos) << error.description();
    }
    {
        SCOPED_TRACE("a writer that succeeds");
        fs::remove_all(destination());
        // The options hold only a pointer to the writer, so it must outlive the engine. Declared
        // first, it is destroyed last.
        RecordingPdfReportWriter writer;
        SecureCopyEngine::Options options;
        options.pdfReportWriter = &writer;
        auto run = request(ChecksumMode::md5);
        run.writePDFReport = true;
        run.retrieveCameraMetadataForPDFReport = true;
        run.generateThumbnailsForPDFReport = true;
        SecureCopyEngine engine(options);
        const CopyResult result = engine.copyAndVerify(run);
        ASSERT_EQ(writer.calls.size(), 1u);
        const auto& call = writer.calls.front();
        // Two switches were turned on and the third was left alone, so a mix-up on the way to the
        // writer would show.
        EXPECT_TRUE(call.switches.retrieveCameraMetadata);
        EXPECT_FALSE(call.switches.retrieveTimecode);
        EXPECT_TRUE(call.switches.generateThumbnails);
        EXPECT_TRUE(call.textReportWasWritten);
        EXPECT_EQ(call.meta.verifiedFileCount, 1);
        EXPECT_EQ(call.meta.destinationFolder, job());
        EXPECT_EQ(result.pdfReportURL, job() / "_BRIMVALE_COPY_REPORT.pdf");
        // The writer only returned these bytes; putting them into the job folder under the
        // report's name is the engine's part.
        EXPECT_EQ(readFile(job() / "_BRIMVALE_COPY_REPORT.pdf"), "%PDF-1.4\n");
        const auto announced = std::find_if(reports.begin(), reports.end(), [](const auto& report) {
            return report.message == "Generating PDF report metadata and thumbnails...";
        });
        ASSERT_NE(announced, reports.end());
        // The PDF comes after copying and checking, so the progress is already full when it is
        // announced.
        EXPECT_EQ(announced->fractionCompleted, 1.0);
    }
    {
        SCOPED_TRACE("a writer that was stopped");
        fs::remove_all(destination());
        RecordingPdfReportWriter writer;
        writer.stops = true;
        SecureCopyEngine::Options options;
        options.pdfReportWriter = &writer;
        auto run = request(ChecksumMode::md5);
        run.writePDFReport = true;
        SecureCopyEngine engine(options);
        const CopyError error = runExpectingFailure(engine, run);
        EXPECT_TRUE(error.isCancelled());
        // A stopped writer hands over no bytes, and no empty file may stay behind in place of a
        // report.
        EXPECT_FALSE(fs::exists(job() / "_BRIMVALE_COPY_REPORT.pdf"));
    }
    {
        SCOPED_TRACE("a writer that fails");
        RecordingPdfReportWriter writer;
        writer.failure = CopyError::cocoa(cocoa::fileWriteUnknown);
        SecureCopyEngine::Options options;
        options.pdfReportWriter = &writer;
        auto run = request(ChecksumMode::md5);
        run.writePDFReport = true;
        SecureCopyEngine engine(options);
        const CopyError error = runExpectingFailure(engine, run);
        // The writer's error has to come out of the run with its own code, so that the cause is
        // not lost behind a general failure.
        ASSERT_TRUE(error.systemError());
        EXPECT_EQ(error.systemError()->code, cocoa::fileWriteUnknown);
    }
}

} // namespace
} // namespace brimvale
