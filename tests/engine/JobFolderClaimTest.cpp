/*
 * Checks that new runs of SecureCopyEngine under one folder name get separate job folders, and
 * that a resumed run reuses the folder it finds. The resumeExistingDestination flag chooses
 * between the two ways. createdJobFolder is read after copyAndVerify has ended, and is expected to
 * hold a path only if that run made its folder.
 */
#include "engine/CopyTestSupport.h"
#include "engine/SecureCopyEngine.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace brimvale {
namespace {

namespace fs = std::filesystem;
using copytest::readFile;
using copytest::ScratchDirectory;
using copytest::writeFile;

// Runs that each find one name free must never end up sharing a folder: the last would overwrite
// the files of the others after they were verified.
TEST(JobFolderClaimTest, ConcurrentNewRunsWithOneNameNeverShareAFolder) {
    ScratchDirectory scratch;
    constexpr int runs = 12;
    std::vector<fs::path> sources;
    for (int index = 0; index < runs; ++index) {
        const fs::path source = scratch / ("card" + std::to_string(index));
        // The cards share one relative path but differ in content, so runs that shared a folder
        // would overwrite each other's file and the comparison below would show it.
        writeFile(source / "DCIM" / "IMG_0001.JPG", "card " + std::to_string(index));
        sources.push_back(source);
    }
    const fs::path destination = scratch / "destination";
    fs::create_directories(destination);

    // The vectors get their full size before a thread starts, and each thread writes only the slot
    // of its own index, so no lock is needed.
    std::vector<std::optional<CopyResult>> results(runs);
    std::vector<std::optional<fs::path>> created(runs);
    std::vector<std::string> failures(runs);
    std::vector<std::thread> threads;
    for (int index = 0; index < runs; ++index) {
        threads.emplace_back([&, index] {
            CopyRequest request;
            request.sourceRoot = sources[static_cast<std::size_t>(index)];
            request.destinationRoot = destination;
            request.folderName = "CARD";
            request.checksumMode = ChecksumMode::md5;
            request.resumeExistingDestination = false;
            SecureCopyEngine engine;
            // An exception that leaves a thread ends the whole program, so a CopyError is turned
            // into text for the main thread to report.
            try {
                results[static_cast<std::size_t>(index)] = engine.copyAndVerify(request);
            } catch (const CopyError& error) {
                failures[static_cast<std::size_t>(index)] = error.description();
            }
            created[static_cast<std::size_t>(index)] = engine.createdJobFolder();
        });
    }
    // The threads must be joined before the results are read or a failed check can leave the test,
    // since destroying an unjoined thread ends the program.
    for (std::thread& thread : threads) {
        thread.join();
    }

    std::set<fs::path> folders;
    for (int index = 0; index < runs; ++index) {
        const auto i = static_cast<std::size_t>(index);
        ASSERT_TRUE(results[i].has_value()) << failures[i];
        EXPECT_FALSE(results[i]->resumedExistingDestination);
        EXPECT_EQ(created[i], results[i]->destinationFolderURL);
        folders.insert(results[i]->destinationFolderURL);
        EXPECT_EQ(readFile(results[i]->destinationFolderURL / "DCIM" / "IMG_0001.JPG"),
                  "card " + std::to_string(index));
    }
    // The set drops repeated paths, so twelve entries mean twelve different folders.
    EXPECT_EQ(folders.size(), static_cast<std::size_t>(runs));
}

TEST(JobFolderClaimTest, ResumedRunCreatesNoNewFolder) {
    ScratchDirectory scratch;
    writeFile(scratch / "card" / "A.MOV", "clip");
    CopyRequest request;
    request.sourceRoot = scratch / "card";
    request.destinationRoot = scratch / "destination";
    request.folderName = "CARD";
    request.checksumMode = ChecksumMode::sha256;
    request.resumeExistingDestination = false;
    SecureCopyEngine first;
    const CopyResult created = first.copyAndVerify(request);
    EXPECT_EQ(first.createdJobFolder(), created.destinationFolderURL);

    request.resumeExistingDestination = true;
    // A new engine, so that createdJobFolder cannot answer with the folder of the first run.
    SecureCopyEngine second;
    const CopyResult resumed = second.copyAndVerify(request);
    EXPECT_TRUE(resumed.resumedExistingDestination);
    EXPECT_EQ(resumed.destinationFolderURL, created.destinationFolderURL);
    EXPECT_FALSE(second.createdJobFolder().has_value());
}

} // namespace
} // namespace brimvale
