/*
 * Checks two pure decisions about how a job ended, using tables of cases and no real copying. The
 * first merges the results per destination and the first recorded error into one outcome, where
 * position 0 is the primary and position 1 the backup. The second looks through nested operation
 * failures to tell a stop from a vanished drive.
 */
#include "model/JobRun.h"

#include <gtest/gtest.h>

namespace brimvale {
namespace {

// Fills in only the folder, which is the one field these checks read to tell the primary result
// from the backup.
CopyResult resultIn(const char* folder) {
    CopyResult result;
    result.destinationFolderURL = folder;
    return result;
}

TEST(JobRunOutcomeTest, CombinesWhatEachDestinationProduced) {
    const CopyError backupFull = CopyError::operationFailure("Copy file", "/card/a", "/backup/a",
                                                             CopyError::posix(ENOSPC, "/backup/a"));
    // An outcome has three states here: a result, an error, or nullopt for a destination that
    // produced nothing. In the fourth row the primary holds a cancellation, yet the backup's error
    // is expected because it was passed as firstError: that argument outranks position. An empty
    // list reads as a missing primary.
    struct Case {
        const char* what;
        std::vector<std::optional<CopyOutcome<CopyResult>>> outcomes;
        std::optional<CopyError> firstError;
        // Empty: success.
        std::string expectedError;
    };
    const std::vector<Case> cases{
        {"both copied", {resultIn("/p/JOB"), resultIn("/b/JOB")}, std::nullopt, ""},
        {"the backup produced nothing",
         {resultIn("/p/JOB"), std::nullopt},
         std::nullopt,
         "Backup destination copy did not produce a result."},
        {"the primary produced nothing",
         {std::nullopt, resultIn("/b/JOB")},
         std::nullopt,
         "Primary destination copy did not produce a result."},
        {"the first recorded failure wins",
         {CopyOutcome<CopyResult>(CopyError(SecureCopyError::cancelled())),
          CopyOutcome<CopyResult>(backupFull)},
         backupFull,
         backupFull.description()},
        {"nothing at all", {}, std::nullopt, "Primary destination copy did not produce a result."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto combined = combineDestinationOutcomes(c.outcomes, c.firstError);
        if (c.expectedError.empty()) {
            ASSERT_TRUE(combined.hasValue());
            // These folders are fixed for all successful rows, so a new one must use /p/JOB and
            // /b/JOB too.
            EXPECT_EQ(combined.value().primary.destinationFolderURL, "/p/JOB");
            ASSERT_TRUE(combined.value().backup);
            EXPECT_EQ(combined.value().backup->destinationFolderURL, "/b/JOB");
        } else {
            ASSERT_FALSE(combined.hasValue());
            EXPECT_EQ(combined.error().description(), c.expectedError);
        }
    }
    // Same input as the second row. A failed ASSERT in the loop would have left the test, so
    // error() is read here only once that row has proved to be a failure.
    const auto missing = combineDestinationOutcomes({resultIn("/p/JOB"), std::nullopt}, std::nullopt);
    EXPECT_EQ(missing.error().domain(), ErrorDomain::brimvale);
    EXPECT_EQ(missing.error().code(), 1001);
}

TEST(JobRunOutcomeTest, ClassifiesStopsAndVanishedDrivesThroughWrapping) {
    const CopyError cancelled = SecureCopyError::cancelled();
    const CopyError vanished = SecureCopyError::driveDisconnected("/media/user/CARD");
    const CopyError full = CopyError::posix(ENOSPC);
    // The two answers are independent: a full disk or a checksum mismatch is neither a stop nor a
    // lost drive, so it expects false and nullopt. For a lost drive, volume is the path given to
    // driveDisconnected, not the paths of the wrapping operation.
    struct Case {
        const char* what;
        CopyError error;
        bool isStop;
        std::optional<std::filesystem::path> volume;
    };
    const std::vector<Case> cases{
        {"a stop", cancelled, true, std::nullopt},
        {"a stop wrapped twice",
         CopyError::operationFailure("Copy to backup", "/s", "/b",
                                     CopyError::operationFailure("Copy file", "/s/a", "/b/a", cancelled)),
         true, std::nullopt},
        {"a vanished drive", vanished, false, "/media/user/CARD"},
        {"a vanished drive wrapped", CopyError::operationFailure("Copy to primary", "/s", "/p", vanished),
         false, "/media/user/CARD"},
        {"a full disk", full, false, std::nullopt},
        {"a checksum mismatch", SecureCopyError::checksumMismatch("a.mov"), false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JobRun::isStopError(c.error), c.isStop);
        EXPECT_EQ(JobRun::disconnectedVolume(c.error), c.volume);
    }
}

} // namespace
} // namespace brimvale
