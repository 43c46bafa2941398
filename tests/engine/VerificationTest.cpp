/*
 * Tests two ways of verifying a finished copy: hashing the files again against an MD5 manifest,
 * and comparing each entry's type and size with what is in the job folder. Each fixture builds its
 * paths in a scratch directory, and its verify helper opens the job folder, runs the check and
 * collects progress reports. Tests arrange or damage the folder first, then call verify, through
 * errorOf when they expect a CopyError. Manifest lines have to be made before the damage, or they
 * would describe the damaged files.
 */
#include "engine/ChecksumVerifier.h"
#include "engine/CopyError.h"
#include "engine/CopyRunController.h"
#include "engine/CopyTestSupport.h"
#include "engine/FileCopier.h"
#include "engine/NameSizeVerifier.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace brimvale {
namespace {

namespace fs = std::filesystem;
using copytest::patternBytes;
using copytest::runProgram;
using copytest::ScratchDirectory;
using copytest::writeFile;

const std::string manifestName = "_BRIMVALE_MD5_MANIFEST.md5";
using copytest::md5ManifestHeader;

// The expected hash comes from the md5sum program, independent of the code under test. md5sum
// prints the name as given, so a relative path yields the relative name that the manifest needs.
std::string md5Line(const fs::path& folder, const std::string& relativePath) {
    const auto result = runProgram({"md5sum", relativePath}, folder);
    if (result.exitStatus != 0) {
        throw std::runtime_error(result.output);
    }
    return result.output;
}

// The error a call throws; fails the test when it returns.
CopyError errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const CopyError& error) {
        return error;
    }
    // ADD_FAILURE marks the test as failed but doesn't leave the function, so a value still has to
    // be returned. The cancelled error can't make a test pass by accident, even one that expects a
    // cancellation.
    ADD_FAILURE() << "no error";
    return CopyError(SecureCopyError::cancelled());
}

class ChecksumVerifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"A001.MOV", "A002.MOV", "sub/A003.MOV"}) {
            // The seed is taken before the name is added, so the three files get seeds 1, 2 and 3
            // and differ in content. Later tests rely on this, for example seed 2 to rebuild
            // A002.MOV. Three times 50,000 bytes give the 150,000 in verify.
            writeFile(job() / name, patternBytes(50'000, static_cast<unsigned>(written.size() + 1)));
            written.emplace_back(name);
        }
    }

    fs::path job() const { return scratch.path() / "job"; }

    // Hashes the files as they are at the time of the call, in the order of written, which is also
    // the manifest order.
    std::string goodLines() const {
        std::string text;
        for (const auto& path : written) {
            text += md5Line(job(), path);
        }
        return text;
    }

    // Writes the manifest again on each call, so a loop can try several in one folder. The request
    // holds pointers to the local folder and copier, which therefore have to live until the check
    // returns.
    ChecksumVerificationResult verify(const std::string& manifest) {
        writeFile(job() / manifestName, manifest);
        const auto folder = platform::DirectoryHandle::open(job());
        FileCopier copier(folder);
        ChecksumVerificationRequest request;
        request.jobFolder = &folder;
        request.copier = &copier;
        request.manifestName = manifestName;
        request.sourceRoot = scratch.path() / "source";
        request.mode = ChecksumMode::md5;
        request.fileCount = fileCount;
        request.totalBytes = 150'000;
        request.bytesProcessed = 150'000;
        request.writtenPaths = &written;
        request.control = &controller;
        request.progressState = &state;
        request.progress = [this](const CopyProgress& progress) {
            reports.push_back(progress);
        };
        return verifyManifestChecksums(request);
    }

    ScratchDirectory scratch;
    std::vector<std::string> written;
    std::int64_t fileCount = 3;
    CopyRunController controller;
    ProgressEmissionState state;
    std::vector<CopyProgress> reports;
};

TEST_F(ChecksumVerifierTest, CompleteManifestVerifiesEveryFileAndEndsAtTheWholeRun) {
    const auto result = verify(md5ManifestHeader + goodLines());
    EXPECT_EQ(result.verifiedFileCount, 3);
    // The samples have to follow the manifest order, although files are hashed several at a time.
    EXPECT_EQ(result.sampleFiles, written);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().message, "Copy complete. Starting MD5 verification…");
    EXPECT_EQ(reports.front().fractionCompleted, 0.7);
    EXPECT_EQ(reports.back().message, "Verified 3/3 files (MD5)");
    EXPECT_EQ(reports.back().fractionCompleted, 1.0);
    EXPECT_EQ(reports.back().phase, CopyPhase::verifying);
}

TEST_F(ChecksumVerifierTest, LinksCountedAsFilesKeepTheLastReportBelowTheWholeRun) {
    fileCount = 4; // one symbolic link, which has no manifest line
    const auto result = verify(md5ManifestHeader + goodLines());
    EXPECT_EQ(result.verifiedFileCount, 3);
    EXPECT_LT(reports.back().fractionCompleted, 1.0);
}

TEST_F(ChecksumVerifierTest, ManifestThatDoesNotMatchWhatWasWrittenFails) {
    const std::string good = goodLines();
    const std::string firstLine = good.substr(0, good.find('\n') + 1);
    // The text ends with a newline at size - 1, so the search starts at size - 2 to skip it and
    // finds the newline that ends the second line. Adding 1 keeps that newline and drops just the
    // sub/A003.MOV line.
    const std::string withoutLast = good.substr(0, good.rfind('\n', good.size() - 2) + 1);
    // The stray file exists and its manifest line carries the right hash, so the sole ground for
    // rejecting it is that it isn't in written.
    writeFile(job() / "stray.MOV", "stray");
    struct Case {
        std::string name;
        std::string manifest;
        std::string named;
    };
    const std::vector<Case> cases = {
        {"a written file left out", md5ManifestHeader + withoutLast, "sub/A003.MOV"},
        {"a file listed twice", md5ManifestHeader + good + firstLine, "A001.MOV"},
        {"a file this copy did not write", md5ManifestHeader + good + md5Line(job(), "stray.MOV"),
         "stray.MOV"},
        {"a header only", md5ManifestHeader, "A001.MOV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CopyError error = errorOf([&] { verify(c.manifest); });
        ASSERT_TRUE(error.systemError()) << error.description();
        EXPECT_EQ(error.systemError()->code, cocoa::fileReadCorruptFile);
        EXPECT_EQ(error.systemError()->filePath, job() / manifestName);
        EXPECT_NE(error.description().find(c.named), std::string::npos) << error.description();
    }
}

TEST_F(ChecksumVerifierTest, ListedItemThatIsNotARegularFileIsNeverReadThrough) {
    const std::string good = goodLines();
    struct Case {
        std::string name;
        std::function<void()> replace;
    };
    const std::vector<Case> cases = {
        {"a link to an identical file",
         [&] {
             // Seed 2 gives the same bytes as the original A002.MOV, so a read through the link
             // would produce a matching hash. Only a check of the item's type can reject it.
             writeFile(scratch.path() / "A002.MOV", patternBytes(50'000, 2));
             fs::create_symlink(scratch.path() / "A002.MOV", job() / "A002.MOV");
         }},
        {"a FIFO",
         [&] {
             // Opening a FIFO for reading normally blocks until a writer appears, so a verifier
             // that opened it that way would hang here.
             ASSERT_EQ(::mkfifo((job() / "A002.MOV").c_str(), 0644), 0);
         }},
        {"a folder",
         [&] {
             fs::create_directory(job() / "A002.MOV");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the item left by the previous case: the link itself and not its target, the
        // FIFO, or the empty folder.
        fs::remove(job() / "A002.MOV");
        c.replace();
        const CopyError error = errorOf([&] { verify(md5ManifestHeader + good); });
        ASSERT_TRUE(error.secureCopyError()) << error.description();
        EXPECT_EQ(*error.secureCopyError(), SecureCopyError::destinationTypeMismatch("A002.MOV"));
    }
}

// The blocks share one job folder and depend on their order: A003.MOV is first changed, then
// deleted. Seed 9 keeps the size at 50,000 bytes, so the first block can fail on the hash alone.
TEST_F(ChecksumVerifierTest, DamagedOrMissingFilesAndAMissingManifestFail) {
    const std::string good = goodLines();
    {
        SCOPED_TRACE("a file changed after it was written");
        writeFile(job() / "sub/A003.MOV", patternBytes(50'000, 9));
        const CopyError error = errorOf([&] { verify(md5ManifestHeader + good); });
        ASSERT_TRUE(error.secureCopyError()) << error.description();
        EXPECT_EQ(*error.secureCopyError(), SecureCopyError::checksumMismatch("sub/A003.MOV"));
    }
    {
        SCOPED_TRACE("a file deleted after it was written");
        fs::remove(job() / "sub/A003.MOV");
        const CopyError error = errorOf([&] { verify(md5ManifestHeader + good); });
        const auto* failure = error.operationFailure();
        ASSERT_TRUE(failure) << error.description();
        EXPECT_EQ(failure->operation, "Verify file");
        EXPECT_EQ(failure->source, scratch.path() / "source/sub/A003.MOV");
        EXPECT_EQ(failure->destination, job() / "sub/A003.MOV");
        ASSERT_TRUE(failure->underlying->systemError());
        EXPECT_EQ(failure->underlying->systemError()->code, ENOENT);
    }
    {
        SCOPED_TRACE("the manifest deleted before verification");
        const auto folder = platform::DirectoryHandle::open(job());
        FileCopier copier(folder);
        // Built by hand because the fixture's verify would write the manifest first. This request
        // names one that was never created, so reading it has to fail with ENOENT.
        ChecksumVerificationRequest request;
        request.jobFolder = &folder;
        request.copier = &copier;
        request.manifestName = "_BRIMVALE_MD5_MANIFEST.md5.gone";
        request.writtenPaths = &written;
        request.progressState = &state;
        const CopyError error = errorOf([&] { verifyManifestChecksums(request); });
        ASSERT_TRUE(error.systemError()) << error.description();
        EXPECT_EQ(error.systemError()->code, ENOENT);
    }
}

// Files are hashed several at a time, yet the failure named is the manifest's first: the earlier of two
// bad files is much larger, so the later one is done long before it.
TEST_F(ChecksumVerifierTest, EarlierOfTwoBadFilesInManifestOrderIsNamedWhicheverIsHashedFirst) {
    // 48 << 20 is 50,331,648 bytes, about a thousand times the size of the other files. The lines
    // are taken while the file has seed 1; each case then rewrites it with seed 2 at the same
    // size.
    writeFile(job() / "A001.MOV", patternBytes(48 << 20, 1));
    const std::string good = goodLines();
    struct Case {
        std::string name;
        std::function<void()> spoilLater;
    };
    const std::vector<Case> cases = {
        {"the later file changed",
         [&] {
             writeFile(job() / "sub/A003.MOV", patternBytes(50'000, 9));
         }},
        {"the later file gone",
         [&] {
             fs::remove(job() / "sub/A003.MOV");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(job() / "A001.MOV", patternBytes(48 << 20, 2));
        c.spoilLater();
        reports.clear();
        state = {};
        const CopyError error = errorOf([&] { verify(md5ManifestHeader + good); });
        ASSERT_TRUE(error.secureCopyError()) << error.description();
        EXPECT_EQ(*error.secureCopyError(), SecureCopyError::checksumMismatch("A001.MOV"));
        // The first file in the manifest is bad, so no report may claim a verified file, even if
        // A002.MOV was hashed correctly in the meantime.
        for (const CopyProgress& report : reports) {
            EXPECT_EQ(report.message.find("Verified"), std::string::npos) << report.message;
        }
        writeFile(job() / "sub/A003.MOV", patternBytes(50'000, 3));
    }
}

// The stop is requested before verification starts. The cancellation has to arrive as itself, not
// inside an operation failure as the error for a deleted file does.
TEST_F(ChecksumVerifierTest, StopBetweenRecordsIsThrownUnwrapped) {
    controller.requestStop();
    const CopyError error = errorOf([&] { verify(md5ManifestHeader + goodLines()); });
    EXPECT_TRUE(error.isCancelled()) << error.description();
}

// ---------------------------------------------------------------------------------------------------

class NameSizeVerifierTest : public ::testing::Test {
protected:
    SourceEntry file(const std::string& relativePath, std::int64_t size) {
        return {scratch.path() / "source" / relativePath,
                relativePath,
                false,
                false,
                size,
                std::nullopt,
                std::nullopt};
    }
    // The size is the length of the target text, which is what a file system commonly reports for
    // a symbolic link.
    SourceEntry link(const std::string& relativePath, const std::string& target) {
        return {scratch.path() / "source" / relativePath, relativePath, false, true,
                static_cast<std::int64_t>(target.size()), std::nullopt, target};
    }

    std::int64_t verify(const std::vector<SourceEntry>& entries) {
        // The job folder has to exist by now. This fixture has no SetUp, so each test creates the
        // folder itself or through the files it writes.
        const auto folder = platform::DirectoryHandle::open(job());
        return verifyCopiedEntriesByNameAndSize(
            entries, folder, static_cast<std::int64_t>(entries.size()), nullptr, state, 0.92, 0.08, 100, 100,
            [this](const CopyProgress& progress) { reports.push_back(progress); });
    }

    fs::path job() const { return scratch.path() / "job"; }

    ScratchDirectory scratch;
    ProgressEmissionState state;
    std::vector<CopyProgress> reports;
};

// The link's target doesn't exist, yet the link passes and counts towards the total of 2. It
// therefore has to be looked up without being followed.
TEST_F(NameSizeVerifierTest, PresentFilesOfTheRightSizeAndPresentLinksPass) {
    writeFile(job() / "clips/A001.MOV", "12345");
    fs::create_symlink("missing-target", job() / "dangling");
    const std::int64_t verified = verify({file("clips/A001.MOV", 5), link("dangling", "missing-target")});
    EXPECT_EQ(verified, 2);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().message, "Verified names/sizes 1/2 files");
    EXPECT_EQ(reports.front().phase, CopyPhase::verifying);
}

TEST_F(NameSizeVerifierTest, EmptyListSaysSoAtTheWholeRun) {
    fs::create_directories(job());
    EXPECT_EQ(verify({}), 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.front().message, "No files to verify (checksum off).");
    EXPECT_EQ(reports.front().fractionCompleted, 1.0);
}

TEST_F(NameSizeVerifierTest, EachWrongDestinationNamesItsPath) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        SecureCopyError expected;
    };
    const std::vector<Case> cases = {
        {"file missing", [] {}, SecureCopyError::destinationMissing("A001.MOV")},
        {"file replaced by a folder", [&] { fs::create_directories(job() / "A001.MOV"); },
         SecureCopyError::destinationTypeMismatch("A001.MOV")},
        {"file replaced by a link to a file of that size",
         [&] {
             // The target holds five bytes, the size the entry expects, so a check that followed
             // the link would accept it.
             writeFile(scratch.path() / "elsewhere.MOV", "12345");
             fs::create_symlink(scratch.path() / "elsewhere.MOV", job() / "A001.MOV");
         },
         SecureCopyError::destinationTypeMismatch("A001.MOV")},
        {"file of another size", [&] { writeFile(job() / "A001.MOV", "1234"); },
         SecureCopyError::fileSizeMismatch("A001.MOV", 5, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from an empty job folder. remove_all deletes a link without touching
        // its target, so elsewhere.MOV outside the folder stays.
        fs::remove_all(job());
        fs::create_directories(job());
        c.arrange();
        const CopyError error = errorOf([&] { verify({file("A001.MOV", 5)}); });
        ASSERT_TRUE(error.secureCopyError()) << error.description();
        EXPECT_EQ(*error.secureCopyError(), c.expected);
    }
    // A missing link is checked apart from the table, whose loop verifies a file entry in each
    // case. The error names the link's own path, alias, not its target.
    fs::remove_all(job());
    fs::create_directories(job());
    const CopyError error = errorOf([&] { verify({link("alias", "A001.MOV")}); });
    ASSERT_TRUE(error.secureCopyError()) << error.description();
    EXPECT_EQ(*error.secureCopyError(), SecureCopyError::destinationMissing("alias"));
}

} // namespace
} // namespace brimvale
