/*
 * Checks the functions that turn a setup's preflight, the queue's jobs and an Inspect Copy result
 * into the words, badges and colours of the window, without building a widget. The tests are
 * mostly tables: summaryOf and entryWith make small inputs, the function under test turns them
 * into texts or verdicts, and the loop compares the result, so for lists the order and count
 * matter as much as the wording. No state is shared between the tests.
 */
#include "ui/inspect/InspectCopyTexts.h"
#include "ui/queue/GlobalWarnings.h"
#include "ui/setup/PreflightPresentation.h"
#include "ui/setup/RecentDestinationsStrip.h"

#include <gtest/gtest.h>

namespace brimvale {
namespace {

using Kind = PreflightWarningKind;

// The card warnings are a list of their own, empty unless given, since the functions under test
// put them after the others. The backup text is left unset, which stands for a setup without a
// backup.
PreflightSummary summaryOf(std::vector<PreflightWarning> warnings,
                           std::vector<PreflightWarning> cardWarnings = {}) {
    PreflightSummary summary;
    summary.sourceText = "Source: CARD";
    summary.primaryText = "Primary: SSD";
    summary.warnings = std::move(warnings);
    summary.cardWarnings = std::move(cardWarnings);
    return summary;
}

TEST(GlobalWarnings, OrderAndScopes) {
    const PreflightWarning margin{Kind::smallSpaceMargin,
                                  "Primary destination has less than 10% free-space margin"};
    const PreflightWarning layout{Kind::cameraCardStructure, "Card has no DCIM folder"};
    // The numbers in these sentences match the last two facts of the jobs below: a job ending in
    // 2, 3 has two changed items and three skipped files.
    const std::string changed =
        "Source changed during copy: 2 item(s). Run another pass after closing apps writing to the source.";
    const std::string skipped =
        "Skipped vanished source files: 3. They were missing from the source when the "
        "copy reached them and are not in the copy.";
    struct Case {
        const char* what;
        std::optional<PreflightSummary> current;
        std::vector<JobWarningFacts> jobs;
        std::vector<GlobalWarningItem> items;
    };
    // An item is a scope and a text. The setup comes first, then the jobs in queue order, and
    // within one job its preflight warnings, its status sentence, the source-change notice and the
    // skipped files. The status sentence appears for failed and waiting jobs, not for the queued,
    // stopped or verified ones.
    const Case cases[] = {
        {"nothing at all", std::nullopt, {}, {}},
        {"current setup: warnings before card warnings",
         summaryOf({margin}, {layout}),
         {},
         {{"Current setup", margin.text}, {"Current setup", layout.text}}},
        {"a job made from the warned setup repeats its warnings under its own name",
         summaryOf({margin}),
         {{"CAM1", summaryOf({margin}), BatchJobStatus::queued, "Queued", 0, 0}},
         {{"Current setup", margin.text}, {"CAM1", margin.text}}},
        {"failed job: preflight warning, failure sentence, source-change notice, skipped files",
         std::nullopt,
         {{"CAM2", summaryOf({margin}), BatchJobStatus::failed, "Failed: Checksum mismatch", 2, 3}},
         {{"CAM2", margin.text},
          {"CAM2", "Failed: Checksum mismatch"},
          {"CAM2", changed},
          {"CAM2", skipped}}},
        {"waiting job gives its sentence; a stopped job none",
         std::nullopt,
         {{"CAM3", std::nullopt, BatchJobStatus::waitingForDrive, "Waiting for original drive: SSD", 0, 0},
          {"CAM4", std::nullopt, BatchJobStatus::cancelled, "Stopped", 0, 0}},
         {{"CAM3", "Waiting for original drive: SSD"}}},
        {"a verified job that skipped vanished files still warns",
         std::nullopt,
         {{"CAM5", summaryOf({}), BatchJobStatus::done, "Verified", 0, 3}},
         {{"CAM5", skipped}}},
        {"queue order is kept",
         std::nullopt,
         {{"B", std::nullopt, BatchJobStatus::done, "", 2, 0},
          {"A", std::nullopt, BatchJobStatus::done, "", 2, 0}},
         {{"B", changed}, {"A", changed}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(globalWarnings(c.current, c.jobs), c.items);
    }
    EXPECT_EQ(warningsButtonText(1), "1 warnings");
    EXPECT_EQ(warningsDrawerTitle(1), "1 warning");
    EXPECT_EQ(warningsDrawerTitle(4), "4 warnings");
}

TEST(PreflightPresentation, BadgesFollowTheWarningKinds) {
    const PreflightWarning full{Kind::notEnoughSpace, "Backup destination does not have enough free space"};
    const PreflightWarning margin{Kind::smallSpaceMargin,
                                  "Primary destination has less than 10% free-space margin"};
    const PreflightWarning readOnly{Kind::readOnlyDestination, "Primary destination is read-only"};
    const PreflightWarning copied{Kind::alreadyCopied,
                                  "This source looks like it was already copied before."};
    // Wording that mentions space or copying but is about something else.
    const PreflightWarning spaceClip{Kind::cameraCardStructure, "SPACE_01.MOV: missing XML sidecar"};
    const PreflightWarning copiedClip{Kind::cameraCardStructure, "ALREADY COPIED/A.MOV: missing XML sidecar"};
    // A partial count speaks of free space in its text and still must not get the Low Space badge,
    // because the badge goes by the kind.
    const PreflightWarning partly{Kind::incompleteSourceCount,
                                  "Source was only partly counted; the free-space "
                                  "check may be too low"};
    struct Case {
        const char* what;
        PreflightSummary summary;
        std::vector<std::string> badges;
    };
    // The first badge is the verdict, Blocked once notEnoughSpace or readOnlyDestination is
    // present. The next counts both lists together: two warnings and one card warning give
    // "Warnings 3". Low Space and Copied Before follow in that order, and a kind in the card list
    // can earn its badge too.
    const Case cases[] = {
        {"no warnings", summaryOf({}), {"Ready"}},
        {"card warnings only", summaryOf({}, {spaceClip, copiedClip}), {"Warnings", "Warnings 2"}},
        {"not enough space blocks", summaryOf({full}), {"Blocked", "Warnings 1", "Low Space"}},
        {"a small margin warns", summaryOf({margin}), {"Warnings", "Warnings 1", "Low Space"}},
        {"read-only blocks without a space badge", summaryOf({readOnly}), {"Blocked", "Warnings 1"}},
        {"copied before, from the card list",
         summaryOf({}, {copied}),
         {"Warnings", "Warnings 1", "Copied Before"}},
        {"a partial count is not low space", summaryOf({partly}), {"Warnings", "Warnings 1"}},
        {"every badge",
         summaryOf({readOnly, margin}, {copied}),
         {"Blocked", "Warnings 3", "Low Space", "Copied Before"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> texts;
        for (const PreflightBadge& badge : preflightBadges(c.summary)) {
            texts.push_back(badge.text);
        }
        EXPECT_EQ(texts, c.badges);
    }
    EXPECT_EQ(severityLook(DestinationHealthSeverity::ready),
              (SeverityLook{"Ready", "checkmark.seal.fill", NamedColor::green}));
    EXPECT_EQ(severityLook(DestinationHealthSeverity::warning),
              (SeverityLook{"Warnings", "exclamationmark.triangle.fill", NamedColor::orange}));
    EXPECT_EQ(severityLook(DestinationHealthSeverity::blocked),
              (SeverityLook{"Blocked", "xmark.octagon.fill", NamedColor::red}));
}

TEST(PreflightPresentation, SummaryLinesListEightWarningsAtMost) {
    std::vector<PreflightWarning> warnings;
    for (int index = 0; index < 7; ++index) {
        warnings.push_back({Kind::smallSpaceMargin, "W" + std::to_string(index)});
    }
    PreflightSummary summary =
        summaryOf(warnings, {{Kind::cameraCardStructure, "C0"}, {Kind::alreadyCopied, "C1"}});
    auto lines = preflightSummaryLines(summary);
    // Two text lines and eight of the nine warnings: W0 to W6 take places 2 to 8, C0 takes place
    // 9, and C1 is dropped.
    ASSERT_EQ(lines.size(), 2u + 8u);
    EXPECT_EQ(lines[0], (PreflightLine{"Source: CARD", false}));
    EXPECT_EQ(lines[1], (PreflightLine{"Primary: SSD", false}));
    EXPECT_EQ(lines[2], (PreflightLine{"Warning: W0", true}));
    EXPECT_EQ(lines.back(), (PreflightLine{"Warning: C0", true})) << "card warnings after the others";
    summary.backupText = "Backup: RAID";
    lines = preflightSummaryLines(summary);
    // The backup line goes in after the primary one and before the warnings, which now start at
    // place 3.
    EXPECT_EQ(lines[2], (PreflightLine{"Backup: RAID", false}));
}

TEST(RecentDestinations, RoleHelpAndTheFirstFive) {
    struct Case {
        bool hasPrimary;
        bool hasBackup;
        RecentDestinationRole role;
        const char* help;
    };
    // Backup is offered only when there is a primary and no backup. With neither, with both, or
    // with a backup alone, the destination goes to primary.
    const Case cases[] = {
        {false, false, RecentDestinationRole::primary, "Use /media/SSD as primary destination"},
        {true, false, RecentDestinationRole::backup, "Use /media/SSD as backup destination"},
        {true, true, RecentDestinationRole::primary, "Use /media/SSD as primary destination"},
        {false, true, RecentDestinationRole::primary, "Use /media/SSD as primary destination"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.help);
        EXPECT_EQ(recentDestinationRole(c.hasPrimary, c.hasBackup), c.role);
        EXPECT_EQ(recentDestinationHelpText("/media/SSD", c.role), c.help);
    }
    std::vector<std::filesystem::path> eight;
    for (int index = 0; index < 8; ++index) {
        eight.push_back("/media/D" + std::to_string(index));
    }
    EXPECT_EQ(shownRecentDestinations(eight),
              std::vector<std::filesystem::path>(eight.begin(), eight.begin() + 5));
    EXPECT_TRUE(shownRecentDestinations({}).empty());
}

CopyInspectDestinationResult entryWith(std::int64_t sourceFiles, std::int64_t matching, std::size_t listed,
                                       std::int64_t count, std::size_t errors = 0) {
    CopyInspectDestinationResult entry;
    entry.title = "Primary";
    entry.sourceFileCount = sourceFiles;
    // The destination starts out with as many files as match, so it has no extra ones unless a
    // test sets this field afterwards.
    entry.destinationFileCount = matching;
    entry.matchingFileCount = matching;
    // The list and the count are set apart because the list may be cut short: 2,000 listed entries
    // can stand for 5,000 differences. The entries are default-constructed; only how many there
    // are is chosen here.
    entry.differences.resize(listed);
    entry.differenceCount = count;
    entry.errors.resize(errors, "Could not read folder");
    return entry;
}

TEST(InspectCopyTexts, CountsAndTheShowingLineComeFromTheFullCount) {
    struct Case {
        const char* what;
        CopyInspectDestinationResult entry;
        const char* issues;
        std::optional<std::string> showing;
    };
    // The issue number is the full difference count plus the errors, 5,000 + 9 = 5,009, printed
    // without a separator. The showing line appears once the count passes what is listed: 2,000 of
    // 2,000 gives none, 2,000 of 2,001 gives one.
    const Case cases[] = {
        {"1,999 differences, all listed", entryWith(3000, 1001, 1999, 1999), "1999", std::nullopt},
        {"exactly 2,000, all listed", entryWith(3000, 1000, 2000, 2000), "2000", std::nullopt},
        {"2,001: one not listed", entryWith(3000, 999, 2000, 2001), "2001",
         "Showing first 2,000 differences."},
        {"5,000 plus 9 errors", entryWith(6000, 1000, 2000, 5000, 9), "5009",
         "Showing first 2,000 differences."},
        {"errors only", entryWith(2, 2, 0, 0, 2), "2", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(inspectIssuesText(c.entry), c.issues);
        EXPECT_EQ(inspectShowingLine(c.entry), c.showing);
    }
    EXPECT_EQ(inspectMatchedText(entryWith(12, 9, 3, 3)), "9/12 matched");
}

TEST(InspectCopyTexts, VerdictsAndDestinationLooks) {
    const auto clean = entryWith(4, 4, 0, 0);
    const auto empty = entryWith(0, 0, 0, 0);
    // One source file has no match although no difference is listed, so a verdict that looked at
    // the differences alone would call this a match.
    const auto fewerMatches = entryWith(4, 3, 0, 0);
    auto emptySourceWithExtras = entryWith(0, 0, 1, 1);
    // entryWith set this to the matching count, 0; the extra file on the destination needs it to
    // be 1.
    emptySourceWithExtras.destinationFileCount = 1;
    auto resultOf = [](std::vector<CopyInspectDestinationResult> entries) {
        CopyInspectResult result;
        result.sourceURL = "/media/CARD";
        result.destinations = std::move(entries);
        // Wrapped in an optional so that a result and nullopt fit the same field of the cases.
        return std::optional<CopyInspectResult>(result);
    };
    struct Case {
        const char* what;
        std::optional<CopyInspectResult> result;
        bool inspecting;
        InspectVerdict verdict;
    };
    // A running inspection wins over an old result. A result without destinations is a match,
    // whereas empty sources compared nothing, and an extra destination file makes a difference
    // even beside an empty source.
    const Case cases[] = {
        {"neither", std::nullopt, false, InspectVerdict::none},
        {"running", std::nullopt, true, InspectVerdict::inspecting},
        {"running again over an old result", resultOf({clean}), true, InspectVerdict::inspecting},
        {"every file matched", resultOf({clean, clean}), false, InspectVerdict::match},
        {"no destinations", resultOf({}), false, InspectVerdict::match},
        {"fewer matches than source files", resultOf({fewerMatches}), false, InspectVerdict::differences},
        {"a source without files compared nothing", resultOf({empty, empty}), false,
         InspectVerdict::nothingCompared},
        {"an empty source beside extra destination files", resultOf({emptySourceWithExtras}), false,
         InspectVerdict::differences},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(inspectVerdict(c.result, c.inspecting), c.verdict);
    }
    EXPECT_EQ(inspectVerdictLook(InspectVerdict::match)->text, "Match");
    EXPECT_EQ(inspectVerdictLook(InspectVerdict::nothingCompared)->tint, NamedColor::secondary);
    // While inspecting there is no look to show, so callers must test for an empty one; the arrows
    // above may be used because those verdicts have one.
    EXPECT_FALSE(inspectVerdictLook(InspectVerdict::inspecting));
    EXPECT_EQ(inspectDestinationLook(clean).tint, NamedColor::green);
    EXPECT_EQ(inspectDestinationLook(fewerMatches).tint, NamedColor::orange);
    EXPECT_EQ(inspectDestinationLook(empty).tint, NamedColor::secondary);
    // The wording follows whether the source had files, not how many matched: 3 of 4 still gets
    // the first sentence, 0 of 0 the second.
    EXPECT_EQ(inspectNoDifferencesText(fewerMatches), "No missing, extra, or different-size files found.");
    EXPECT_EQ(inspectNoDifferencesText(empty), "The source has no files, so nothing was compared.");
}

} // namespace
} // namespace brimvale
