/*
 * Runs two copy jobs that share a destination and a folder name, and checks that each one ends in
 * a folder of its own with its own photo. startRun launches a job and returns it with a future
 * that the job's finish callback fulfils, so the test can wait for the jobs in the order it needs.
 * One job is paused from the start, the other runs to its end, and only then is the first resumed.
 */
#include "model/JobRun.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace brimvale {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// Keeps the job alive next to the future for its result; hold on to the whole struct until
// finished has been read.
struct StartedRun {
    std::unique_ptr<JobRun> run;
    std::future<JobRunFinished> finished;
};

StartedRun startRun(const fs::path& source, const fs::path& destination,
                    std::shared_ptr<CopyRunController> controller) {
    JobRunRequest request;
    request.token = 1;
    request.copy.sourceRoot = source;
    request.copy.folderName = "CARD";
    request.copy.checksumMode = ChecksumMode::md5;
    request.destinations.push_back({"primary", destination, std::nullopt});
    request.controller = std::move(controller);
    // A promise can't be copied and startRun can return before the job ends, so the callback
    // shares ownership; a reference to a local would dangle.
    auto promise = std::make_shared<std::promise<JobRunFinished>>();
    StartedRun started;
    started.finished = promise->get_future();
    started.run =
        std::make_unique<JobRun>(std::move(request), JobRunEvents{[](JobRunProgress) {},
                                                                  [promise](JobRunFinished finished) {
                                                                      // A second set_value on the same promise throws, so
                                                                      // this relies on the finish callback firing once per
                                                                      // run.
                                                                      promise->set_value(finished);
                                                                  }});
    return started;
}

// Two cards with one label: the job that waits (paused) while the other copies and verifies must land
// in a folder of its own, never in the finished job's folder.
TEST(JobFolderOwnershipTest, AJobHeldBeforeItsFolderExistsNeverWritesIntoAnotherJobsFinishedFolder) {
    TempDir scratch;
    writeFile(scratch / "cardA" / "DCIM" / "IMG_0001.JPG", "card A photo 1");
    writeFile(scratch / "cardB" / "DCIM" / "IMG_0001.JPG", "card B photo 1");
    const fs::path destination = scratch / "destination";
    fs::create_directories(destination);

    auto heldController = std::make_shared<CopyRunController>();
    // Pausing before the run is created leaves no moment in which this job could get ahead of the
    // other.
    heldController->pause();
    StartedRun held = startRun(scratch / "cardB", destination, heldController);
    // Gives the held run time to reach its first checkpoint; the outcome must not depend on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    StartedRun first = startRun(scratch / "cardA", destination, std::make_shared<CopyRunController>());
    // Blocks until the job on cardA has finished, so its folder is complete before the held job
    // resumes. A future can be read once, hence the local copy.
    const JobRunFinished firstFinished = first.finished.get();
    ASSERT_TRUE(firstFinished.outcome.hasValue()) << firstFinished.outcome.error().description();
    const fs::path firstFolder = firstFinished.outcome.value().primary.destinationFolderURL;
    EXPECT_EQ(firstFolder, destination / "CARD");
    EXPECT_EQ(firstFinished.ownFolders.at(0), firstFolder);

    heldController->resume();
    const JobRunFinished heldFinished = held.finished.get();
    ASSERT_TRUE(heldFinished.outcome.hasValue()) << heldFinished.outcome.error().description();
    const CopyResult& heldResult = heldFinished.outcome.value().primary;
    // Only the difference is checked, so the name chosen for the second folder is left open.
    EXPECT_NE(heldResult.destinationFolderURL, firstFolder);
    EXPECT_FALSE(heldResult.resumedExistingDestination);
    EXPECT_EQ(heldFinished.ownFolders.at(0), heldResult.destinationFolderURL);
    // Both cards use the same relative path with different text, so a write into the wrong folder
    // would show up here as changed content.
    EXPECT_EQ(readFile(firstFolder / "DCIM" / "IMG_0001.JPG"), "card A photo 1");
    EXPECT_EQ(readFile(heldResult.destinationFolderURL / "DCIM" / "IMG_0001.JPG"), "card B photo 1");
}

} // namespace
} // namespace brimvale
