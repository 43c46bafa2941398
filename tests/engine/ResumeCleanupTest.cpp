/*
 * Checks what becomes of the temporary files that an interrupted run leaves in the job folder. One
 * test pins the form of the temporary names; the others plant or provoke such leftovers, run the
 * engine again and look at what is left. A resumed run must clear them out of the folders the
 * source still has, leave look-alikes and whatever lies behind a link alone, and still deliver
 * source files whose own names have that form.
 */
#include "engine/CopyTestSupport.h"
#include "engine/SecureCopyEngine.h"
#include "platform/DirectoryHandle.h"

#include <climits>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace brimvale {
namespace {

namespace fs = std::filesystem;
using copytest::patternBytes;
using copytest::readFile;
using copytest::runProgram;
using copytest::ScratchDirectory;
using copytest::writeFile;

// Every item below `root` whose own name is a temporary name, as relative paths.
std::set<std::string> temporaryItems(const fs::path& root) {
    std::set<std::string> items;
    // The iterator does not enter links to folders, so such a link is listed by its own name and
    // nothing behind it is. Items are judged by name alone, which means that a folder with a
    // temporary name counts too.
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (platform::isPendingFileName(item.path().filename().native())) {
            items.insert(fs::relative(item.path(), root).native());
        }
    }
    return items;
}

TEST(PendingFileNameTest, RecognisesExactlyTheNamesFilesAreWrittenUnder) {
    struct Case {
        std::string name;
        bool pending;
    };
    // The accepted form is a leading dot, a name of at least one character, the marker, twelve
    // lower-case hex digits and .part with nothing after it. Each rejected row lacks a part of
    // this or is too long: with a NAME_MAX of 255 the last one has 1 + 255 + 10 + 12 + 5 = 283
    // bytes.
    const std::vector<Case> cases = {
        {".A001.MOV.brimvale-0123456789ab.part", true},
        {"._BRIMVALE_MD5_MANIFEST.md5.brimvale-ffffffffffff.part", true},
        {".x.brimvale-000000000000.part", true},
        {"..brimvale-0123456789ab.part", false},             // no name part
        {"A001.MOV.brimvale-0123456789ab.part", false},      // not hidden
        {".A001.MOV.brimvale-0123456789AB.part", false},     // upper-case digits
        {".A001.MOV.brimvale-0123456789a.part", false},      // one digit short
        {".A001.MOV.brimvale-0123456789abc.part", false},    // one digit over
        {".A001.MOV.brimvale-0123456789ag.part", false},     // not a hex digit
        {".A001.MOV.brimvale-0123456789ab.part.txt", false}, // a file named after one
        {".A001.MOV.brimvale-0123456789ab.PART", false},
        {".A001.MOV.brimvalx-0123456789ab.part", false},
        {".A001.MOV-0123456789ab.part", false},
        {".A001.MOV.0123456789ab.part", false},
        {".part", false},
        {"", false},
        {"." + std::string(NAME_MAX, 'a') + ".brimvale-0123456789ab.part", false}, // longer than a name
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::isPendingFileName(c.name), c.pending) << c.name;
    }

    // Whatever the maker produces, the recogniser must accept. The additions take 28 bytes, so a
    // final name of NAME_MAX bytes passes only if the made name carries a shortened form of it.
    for (const std::string& finalName :
         {std::string("A001.MOV"), std::string("_BRIMVALE_SHA256_MANIFEST.sha256"),
          std::string(NAME_MAX, 'n')}) {
        const std::string made = platform::pendingFileName(finalName);
        EXPECT_TRUE(platform::isPendingFileName(made)) << made;
        EXPECT_LE(made.size(), std::size_t{NAME_MAX}) << made;
        // A second call for the same final name must give another name, or two writers of one file
        // would share a temporary file.
        EXPECT_NE(made, platform::pendingFileName(finalName));
    }
}

// Gives each test a scratch folder of its own with an empty source and destination. Each run asks
// for the folder name JOB, so a later run meets the folder an earlier one made.
class ResumeCleanupTest : public ::testing::Test {
protected:
    fs::path source() const { return scratch_ / "source"; }
    fs::path destination() const { return scratch_ / "destination"; }
    fs::path job() const { return destination() / "JOB"; }
    const fs::path& scratch() const { return scratch_.path(); }

    void SetUp() override {
        fs::create_directories(source());
        fs::create_directories(destination());
    }

    CopyRequest request(ChecksumMode mode) const {
        // The resume setting is left at its default, under which the tests here expect an existing
        // JOB folder to be resumed.
        CopyRequest request;
        request.sourceRoot = source();
        request.destinationRoot = destination();
        request.folderName = "JOB";
        request.checksumMode = mode;
        request.writeTextReport = true;
        return request;
    }

    // The source and the job folder hold the same items (hidden ones included) apart from this run's
    // own manifest and report.
    void expectJobMatchesSource(const fs::path& jobFolder) const {
        // The pattern covers names that begin with _BRIMVALE_ and no others. A leftover manifest
        // under its temporary name begins with a dot, so it would still show up as a difference.
        const auto diff =
            runProgram({"diff", "-r", "-x", "_BRIMVALE_*", source().string(), jobFolder.string()}, scratch());
        EXPECT_EQ(diff.exitStatus, 0) << diff.output;
    }

private:
    ScratchDirectory scratch_;
};

// A run killed mid-file leaves exactly what a pulled drive leaves: the file being written and the
// manifest under their temporary names.
TEST_F(ResumeCleanupTest, RunKilledMidCopyLeavesTemporaryFilesTheResumedRunRemoves) {
    writeFile(source() / "DCIM/100CANON/A001.MOV", patternBytes(300'000, 1));
    writeFile(source() / "DCIM/100CANON/A002.MOV", patternBytes(300'000, 2));
    writeFile(source() / "DCIM/101CANON/A003.MOV", patternBytes(300'000, 3));

    // The run goes into a child process so that SIGKILL can end it for real: no destructor and no
    // clean-up code gets to run, and the test itself lives on to inspect the folder.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto killed = request(ChecksumMode::sha256);
        killed.progress = [](const CopyProgress& progress) {
            // The first report about a file being copied ends the process. The checks below rely
            // on that file and the manifest both having been opened by then.
            if (progress.message.starts_with("Copying ")) {
                ::kill(::getpid(), SIGKILL);
            }
        };
        // The child must not return into the test framework, or it would carry on with the
        // remaining tests. Both ways out use _exit, which also skips the exit handlers inherited
        // from the parent. Should the kill not happen, the exit status 0 or 3 fails the signal
        // check below.
        try {
            SecureCopyEngine engine;
            engine.copyAndVerify(killed);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;

    const auto left = temporaryItems(job());
    ASSERT_EQ(left.size(), 2u) << ::testing::PrintToString(left);
    // The set is sorted by bytes and a dot comes before the letter D, so the manifest is the first
    // item and the half-written clip the last.
    EXPECT_TRUE(left.begin()->starts_with("._BRIMVALE_SHA256_MANIFEST.sha256.brimvale-")) << *left.begin();
    EXPECT_TRUE(left.rbegin()->starts_with("DCIM/")) << *left.rbegin();

    SecureCopyEngine engine;
    const CopyResult result = engine.copyAndVerify(request(ChecksumMode::sha256));
    EXPECT_TRUE(result.resumedExistingDestination);
    EXPECT_EQ(result.verifiedFileCount, 3);
    EXPECT_EQ(temporaryItems(job()), std::set<std::string>{});
    expectJobMatchesSource(job());
    // With --strict a badly formed line fails the check too, where sha256sum would otherwise only
    // warn.
    const auto check =
        runProgram({"sha256sum", "--check", "--strict", "_BRIMVALE_SHA256_MANIFEST.sha256"}, job());
    EXPECT_EQ(check.exitStatus, 0) << check.output;
}

TEST_F(ResumeCleanupTest, OnlyTemporaryFilesAndLinksOfTheSourcesFoldersGoAndOnlyOnResume) {
    enum class Kind { file, linkToFile, linkToFolder, folder };
    // One item put into the job folder before the run. The last field matters in the resumed round
    // only; without resuming, all of them must stay.
    struct Planted {
        std::string path;
        Kind kind;
        bool removedOnResume;
    };
    // To be removed, an item needs the exact temporary name, must be a file or a link and not a
    // real folder, and must lie in a folder the source still has. Each row marked false fails one
    // of these three.
    const std::vector<Planted> planted = {
        {"._BRIMVALE_SHA256_MANIFEST.sha256.brimvale-0123456789ab.part", Kind::file, true},
        {".A000.MOV.brimvale-0123456789ab.part", Kind::file, true},
        {"DCIM/.A001.MOV.brimvale-a1b2c3d4e5f6.part", Kind::file, true},
        {"DCIM/deep/.A002.MOV.brimvale-a1b2c3d4e5f6.part", Kind::file, true},
        {"empty/.A003.MOV.brimvale-a1b2c3d4e5f6.part", Kind::file, true},
        // A link is removed as a link; what it points to is never reached.
        {"DCIM/.outside.txt.brimvale-0123456789ab.part", Kind::linkToFile, true},
        {"DCIM/.outside.brimvale-0123456789ab.part", Kind::linkToFolder, true},
        {"DCIM/.A004.MOV.brimvale-0123456789ab.part", Kind::folder, false},
        {"DCIM/.A001.MOV.brimvale-0123456789AB.part", Kind::file, false},
        {"DCIM/A001.MOV.brimvale-0123456789ab.part", Kind::file, false},
        {"DCIM/.A001.MOV.brimvale-0123456789ab.part.txt", Kind::file, false},
        {"DCIM/notes.part", Kind::file, false},
        // A folder the source no longer has.
        {"gone/.A005.MOV.brimvale-0123456789ab.part", Kind::file, false},
    };

    for (const bool resume : {true, false}) {
        SCOPED_TRACE(resume ? "resumed" : "not resumed");
        fs::remove_all(source());
        fs::remove_all(destination());
        writeFile(source() / "A000.MOV", patternBytes(5000, 1));
        writeFile(source() / "DCIM/A001.MOV", patternBytes(5000, 2));
        writeFile(source() / "DCIM/deep/A002.MOV", patternBytes(5000, 3));
        // A folder without files is still a folder of the source, which is why the leftover
        // planted in its counterpart must go.
        fs::create_directories(source() / "empty");
        const fs::path outside = scratch() / "outside";
        writeFile(outside / "outside.txt", "keep me\n");

        for (const Planted& item : planted) {
            const fs::path path = job() / item.path;
            // Creating the parents makes JOB itself as well, so both rounds meet an existing job
            // folder and differ in the resume setting alone.
            fs::create_directories(path.parent_path());
            switch (item.kind) {
            case Kind::file:
                writeFile(path, "partial");
                break;
            case Kind::linkToFile:
                fs::create_symlink(outside / "outside.txt", path);
                break;
            case Kind::linkToFolder:
                fs::create_symlink(outside, path);
                break;
            case Kind::folder:
                writeFile(path / "inside.txt", "inside\n");
                break;
            }
        }

        auto run = request(ChecksumMode::sha256);
        run.resumeExistingDestination = resume;
        SecureCopyEngine engine;
        const CopyResult result = engine.copyAndVerify(run);
        EXPECT_EQ(result.resumedExistingDestination, resume);
        EXPECT_EQ(result.verifiedFileCount, 3);

        for (const Planted& item : planted) {
            // symlink_status looks at the item itself, so a link counts as present whatever has
            // become of its target.
            const bool present = fs::exists(fs::symlink_status(job() / item.path));
            EXPECT_EQ(present, !(resume && item.removedOnResume)) << item.path;
        }
        // Read in both rounds: neither the folder with a temporary name nor the target of the
        // links may lose its content.
        EXPECT_EQ(readFile(job() / "DCIM/.A004.MOV.brimvale-0123456789ab.part/inside.txt"), "inside\n");
        EXPECT_EQ(readFile(outside / "outside.txt"), "keep me\n");
        // A resumed run works in JOB, where two temporary names remain: the folder .A004 and the
        // leftover in gone. Otherwise the result is a different folder, which must hold none.
        EXPECT_EQ(temporaryItems(result.destinationFolderURL).size(), resume ? 2u : 0u)
            << ::testing::PrintToString(temporaryItems(result.destinationFolderURL));
    }
}

TEST_F(ResumeCleanupTest, SourceFilesNamedLikeTemporaryFilesStillArrive) {
    const std::vector<std::string> names = {".A001.MOV.brimvale-0123456789ab.part",
                                            "DCIM/.A002.MOV.brimvale-0123456789ab.part",
                                            "DCIM/inner/.A003.MOV.brimvale-a1b2c3d4e5f6.part"};
    // The clean-up goes by name, and here real clips have such names. Both modes run with and
    // without leftovers in their place, since removing a stale file must never cost the source's
    // own file its copy.
    for (const ChecksumMode mode : {ChecksumMode::none, ChecksumMode::sha256}) {
        for (const bool resume : {true, false}) {
            SCOPED_TRACE(std::string(rawValue(mode)) + (resume ? " resumed" : " fresh"));
            fs::remove_all(source());
            fs::remove_all(destination());
            for (std::size_t i = 0; i < names.size(); ++i) {
                writeFile(source() / names[i], patternBytes(4000 + i, static_cast<unsigned>(i) + 1));
            }
            writeFile(source() / "DCIM/A004.MOV", patternBytes(4000, 9));
            if (resume) {
                // An earlier run's leftovers under the very same names.
                for (const std::string& name : names) {
                    // Writing these also creates JOB, and that alone makes the run a resumed one;
                    // the request is the same in both rounds.
                    writeFile(job() / name, "stale partial copy");
                }
            }

            SecureCopyEngine engine;
            const CopyResult result = engine.copyAndVerify(request(mode));
            EXPECT_EQ(result.resumedExistingDestination, resume);
            EXPECT_EQ(result.destinationFolderURL, job());
            EXPECT_EQ(result.verifiedFileCount, 4);
            expectJobMatchesSource(job());
            if (mode == ChecksumMode::sha256) {
                const auto check = runProgram(
                    {"sha256sum", "--check", "--strict", "_BRIMVALE_SHA256_MANIFEST.sha256"}, job());
                EXPECT_EQ(check.exitStatus, 0) << check.output;
                // sha256sum accepts a list that leaves a file out, so the name itself is looked up
                // in the manifest as well.
                EXPECT_NE(readFile(job() / "_BRIMVALE_SHA256_MANIFEST.sha256").find(names[1]),
                          std::string::npos);
            }
        }
    }
}

} // namespace
} // namespace brimvale
