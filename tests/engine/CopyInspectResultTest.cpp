/*
 * Checks the verdicts drawn from a comparison of a source with its destinations, and the equality
 * of progress rows. Each verdict test starts from a matching entry and changes one thing, so a
 * failure points at a single rule. Ids and floating-point edge cases are covered at the end.
 */
#include "engine/CopyInspectResult.h"

#include "engine/DestinationCopyProgress.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace brimvale {
namespace {

// The baseline must satisfy every condition of isClean(), or the spoiled cases would prove
// nothing.
CopyInspectDestinationResult cleanEntry(const char* title) {
    CopyInspectDestinationResult entry;
    entry.title = title;
    entry.destinationURL = "/media/ssd";
    entry.comparedRootURL = "/media/ssd/JOB";
    entry.sourceFileCount = 3;
    entry.destinationFileCount = 3;
    entry.matchingFileCount = 3;
    return entry;
}

TEST(CopyInspectResultTest, CleanOnlyWhenEveryDestinationMatchesFully) {
    CopyInspectResult result;
    // An empty list counts as clean, yet comparedNothing() is false for it too.
    EXPECT_TRUE(result.isClean()) << "no destinations";

    result.destinations = {cleanEntry("Primary"), cleanEntry("Backup")};
    EXPECT_TRUE(result.isClean());

    struct Case {
        const char* name;
        void (*spoil)(CopyInspectDestinationResult&);
    };
    const Case cases[] = {
        {"fewer matches than source files",
         [](auto& e) {
             // 2 of 3 source files match, although no difference is listed.
             e.matchingFileCount = 2;
         }},
        {"a difference",
         [](auto& e) {
             e.differences.push_back({{}, CopyInspectIssue::extra, "x.mov", std::nullopt, 4, std::nullopt});
         }},
        {"a scan error",
         [](auto& e) {
             e.errors.push_back("Could not read folder");
         }},
        {"differences beyond those listed",
         [](auto& e) {
             // The count can be above zero while the list is empty, so isClean() must not rely on
             // the list alone.
             e.differenceCount = 1;
         }},
        {"a source without files",
         [](auto& e) {
             // The three counts agree at 0, but a match of nothing is no proof of a copy.
             e.sourceFileCount = e.destinationFileCount = e.matchingFileCount = 0;
         }},
    };
    for (const auto& c : cases) {
        // A fresh copy keeps the cases apart; spoiling the last entry shows that the first one
        // does not decide alone.
        auto spoiled = result;
        c.spoil(spoiled.destinations.back());
        EXPECT_FALSE(spoiled.isClean()) << c.name;
    }
}

TEST(CopyInspectResultTest, NothingComparedOnlyWhenNoDestinationFoundAnything) {
    auto empty = cleanEntry("Primary");
    empty.sourceFileCount = empty.destinationFileCount = empty.matchingFileCount = 0;
    CopyInspectResult result;
    EXPECT_FALSE(result.comparedNothing()) << "no destinations";
    result.destinations = {empty, empty};
    EXPECT_TRUE(result.comparedNothing());
    EXPECT_FALSE(result.isClean());
    // A scan error is a finding, so it ends the "nothing compared" state and counts as one issue.
    result.destinations.back().errors.push_back("Path does not exist: /media/ssd");
    EXPECT_FALSE(result.comparedNothing());
    EXPECT_EQ(result.destinations.back().issueCount(), 1);
    result.destinations.back() = cleanEntry("Backup");
    EXPECT_FALSE(result.comparedNothing()) << "one destination compared files";
}

// The id is made with the entry and copied along with it, so two entries with equal contents still
// differ.
TEST(CopyInspectResultTest, EntriesGetDistinctIdsThatSurviveCopies) {
    const auto first = cleanEntry("Primary");
    const auto second = cleanEntry("Backup");
    EXPECT_NE(first.id, second.id);
    const auto copy = first;
    EXPECT_EQ(copy.id, first.id);
    const CopyInspectFileDifference a{}, b{};
    EXPECT_NE(a.id, b.id);
}

TEST(DestinationCopyProgressTest, EqualityIsNumericAndNanEqualsNothing) {
    DestinationCopyProgress row{"Primary", CopyPhase::copying, 0.5, "Copying 1/2 files", 100, 200, 1.5e6};
    EXPECT_EQ(row, row);

    auto other = row;
    other.phase.reset();
    EXPECT_NE(other, row);
    other = row;
    other.totalBytes.reset();
    EXPECT_NE(other, row);
    other = row;
    other.progress = -0.0;
    row.progress = 0.0;
    EXPECT_EQ(other, row) << "numeric comparison: -0 equals 0";

    auto nanRow = row;
    nanRow.progress = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal even to itself, so a row holding one never compares equal, not even to the
    // same object.
    EXPECT_NE(nanRow, nanRow);
    auto nanSpeed = row;
    nanSpeed.speedBytesPerSecond = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(nanSpeed, nanSpeed);
}

} // namespace
} // namespace brimvale
