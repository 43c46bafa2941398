/*
 * Checks the texts, colours and step states shown for a queued job by calling free functions on
 * plain structs, without a window, a model or a disk. Most tests follow one pattern: a local Case
 * struct pairs an input with the expected result, and a loop runs the function on each row of the
 * table. Results with several parts are compared as whole vectors, so a missing, extra or
 * reordered entry fails as well as a wrong text. The tests share no mutable state and can run in
 * any order; stepText is the one helper, turning a timeline step into a short string the tables
 * can spell out.
 */
#include "ui/queue/JobDetailsTexts.h"

#include "ui/queue/JobTimelineSteps.h"

#include <gtest/gtest.h>
#include <map>

namespace brimvale {
namespace {

using S = BatchJobStatus;

// One step as "<title>:<c|>:<*|>:<colour>" (complete, current).
std::string stepText(const JobTimelineStep& step) {
    // Looked up with at(), which throws for a colour missing here, so a step in a new colour fails
    // the test until the colour gets a name.
    static const std::map<NamedColor, std::string> names{
        {NamedColor::blue, "blue"},    {NamedColor::orange, "orange"}, {NamedColor::teal, "teal"},
        {NamedColor::green, "green"},  {NamedColor::red, "red"},       {NamedColor::gray, "gray"},
        {NamedColor::secondary, "dim"}};
    // The parentheses around each conditional are needed, since + binds tighter than ?:. A
    // current, unfinished blue step titled Queued gives "Queued::*:blue"; the same step completed
    // and green gives "Queued:c::green".
    std::string text = step.title + ":" + (step.isComplete ? "c" : "") + ":" + (step.isCurrent ? "*" : "") +
                       ":" + names.at(step.color.name);
    // Opacity has no place in the text, so it is checked here for the dim colour; for other
    // colours it goes uncompared. An EXPECT is used because an ASSERT cannot return from a
    // function that yields a value.
    if (step.color.name == NamedColor::secondary) {
        EXPECT_DOUBLE_EQ(step.color.opacity, 0.55) << step.title;
    }
    return text;
}

// The index tells where the job stands among the five steps, counted from 0, and the steps must
// agree with it: those before it are complete, and the one at it is current unless the job is
// done. A done job has index 4 and no current step.
TEST(JobTimelineSteps, IndexAndStepsFollowTheStatusTheBadgeReads) {
    struct Case {
        const char* what;
        JobTimelineFacts job;
        int index;
        std::vector<std::string> steps;
    };
    // Fills JobTimelineFacts by position, so the argument order must match its fields. The text
    // report is on and the PDF off by default, which keeps the "Report" title in every row except
    // the one that passes false for both.
    const auto facts = [](S status, double progress, std::optional<CopyPhase> phase, bool verified,
                          ChecksumMode mode, bool text = true, bool pdf = false) {
        return JobTimelineFacts{status, progress, phase, verified, mode, text, pdf};
    };
    // A failed job's place comes from its progress and phase: 0 with no phase stays at step 0, 0.7
    // while verifying gives step 2, and 1 gives step 4 although the phase is still verifying.
    // Failed and stopped jobs keep that place and change the current step's colour to red or gray.
    // With checksums off the third step is titled "Not verified" from the start; with checksums
    // on, a done job gets that title when its verified flag is false, and the step stays dim
    // between completed ones.
    const Case cases[] = {
        {"queued",
         facts(S::queued, 0, std::nullopt, false, ChecksumMode::md5),
         0,
         {"Queued::*:blue", "Copying:::dim", "Verifying:::dim", "Report:::dim", "Done:::dim"}},
        {"queued with checksums off",
         facts(S::queued, 0, std::nullopt, false, ChecksumMode::none),
         0,
         {"Queued::*:blue", "Copying:::dim", "Not verified:::dim", "Report:::dim", "Done:::dim"}},
        {"copying",
         facts(S::copying, 0.4, CopyPhase::copying, false, ChecksumMode::sha256),
         1,
         {"Queued:c::green", "Copying::*:orange", "Verifying:::dim", "Report:::dim", "Done:::dim"}},
        {"verifying",
         facts(S::verifying, 0.8, CopyPhase::verifying, false, ChecksumMode::md5),
         2,
         {"Queued:c::green", "Copying:c::green", "Verifying::*:teal", "Report:::dim", "Done:::dim"}},
        {"verifying by names and sizes",
         facts(S::verifying, 0.8, CopyPhase::verifying, false, ChecksumMode::none),
         2,
         {"Queued:c::green", "Copying:c::green", "Not verified::*:dim", "Report:::dim", "Done:::dim"}},
        {"done and verified",
         facts(S::done, 1, CopyPhase::verifying, true, ChecksumMode::md5),
         4,
         {"Queued:c::green", "Copying:c::green", "Verifying:c::green", "Report:c::green", "Done:c::green"}},
        {"done without full verification",
         facts(S::done, 1, CopyPhase::verifying, false, ChecksumMode::md5),
         4,
         {"Queued:c::green", "Copying:c::green", "Not verified:::dim", "Report:c::green", "Done:c::green"}},
        {"done with both reports off",
         facts(S::done, 1, CopyPhase::verifying, true, ChecksumMode::md5, false, false),
         4,
         {"Queued:c::green", "Copying:c::green", "Verifying:c::green", "No report:::dim", "Done:c::green"}},
        {"failed before any progress",
         facts(S::failed, 0, std::nullopt, false, ChecksumMode::md5),
         0,
         {"Queued::*:red", "Copying:::dim", "Verifying:::dim", "Report:::dim", "Done:::dim"}},
        {"failed while the primary verified",
         facts(S::failed, 0.7, CopyPhase::verifying, false, ChecksumMode::md5),
         2,
         {"Queued:c::green", "Copying:c::green", "Verifying::*:red", "Report:::dim", "Done:::dim"}},
        {"failed at the end",
         facts(S::failed, 1, CopyPhase::verifying, false, ChecksumMode::md5),
         4,
         {"Queued:c::green", "Copying:c::green", "Verifying:c::green", "Report:c::green", "Done::*:red"}},
        {"stopped while copying",
         facts(S::cancelled, 0.3, CopyPhase::copying, false, ChecksumMode::md5),
         1,
         {"Queued:c::green", "Copying::*:gray", "Verifying:::dim", "Report:::dim", "Done:::dim"}},
        {"waiting for its drive",
         facts(S::waitingForDrive, 0.5, CopyPhase::copying, false, ChecksumMode::md5),
         1,
         {"Queued:c::green", "Copying::*:orange", "Verifying:::dim", "Report:::dim", "Done:::dim"}},
    };
    for (const Case& c : cases) {
        // The rows share the same assertions, so the trace is what names the failing one.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(timelineIndex(c.job), c.index);
        std::vector<std::string> steps;
        for (const JobTimelineStep& step : timelineSteps(c.job)) {
            steps.push_back(stepText(step));
        }
        EXPECT_EQ(steps, c.steps);
    }
}

// A destination's bar combines the job's status with that destination's own progress and phase.
TEST(JobTimelineSteps, EachDestinationBarReadsItsOwnPhase) {
    struct Case {
        S job;
        double progress;
        std::optional<CopyPhase> phase;
        S expected;
    };
    // Failed and cancelled jobs override the row, even at progress 1.0. A done job does not: a row
    // at 0.5 that is still copying reads as copying. Under a running job the row's phase decides,
    // and a row without a phase reads as queued. A job waiting for its drive shows the row's
    // copying state.
    const Case cases[] = {
        {S::done, 1.0, CopyPhase::verifying, S::done},
        {S::done, 0.5, CopyPhase::copying, S::copying},
        {S::failed, 1.0, CopyPhase::verifying, S::failed},
        {S::cancelled, 0.2, CopyPhase::copying, S::cancelled},
        {S::copying, 0.0, std::nullopt, S::queued},
        {S::copying, 0.3, CopyPhase::copying, S::copying},
        {S::copying, 0.9, CopyPhase::verifying, S::verifying},
        {S::waitingForDrive, 0.4, CopyPhase::copying, S::copying},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so nothing carries over from the row before.
        DestinationCopyProgress row;
        row.progress = c.progress;
        row.phase = c.phase;
        EXPECT_EQ(destinationStatus(c.job, row), c.expected) << rawValue(c.job) << " at " << c.progress;
    }
}

TEST(DeliveryCard, VerdictsAndMetrics) {
    struct Case {
        const char* what;
        DeliverySummary summary;
        DeliveryVerdict verdict;
        std::vector<std::string> values;
    };
    // Verified and changed at once, to prove that source changes take precedence in the verdict.
    // The numbers fix the formats: 3725.26 rounds to "3725.3 s" and is not split into minutes,
    // 12345 has no digit grouping, and 1,200,000,000 bytes read "1.2 GB" because units are powers
    // of 1000. The destination count is left unset and must read "1".
    DeliverySummary changed;
    changed.checksumVerified = true;
    changed.sourceChanges = {{"A.MOV", SourceFileChange::Kind::added},
                             {"B.MOV", SourceFileChange::Kind::removed}};
    changed.elapsed = 3725.26;
    changed.fileCount = 12345;
    changed.bytes = 1'200'000'000;
    // Leaves elapsed unset, while the next summary sets it to 0.0; both must show "0.0 s".
    DeliverySummary verified;
    verified.checksumVerified = true;
    verified.destinationCount = 2;
    verified.skippedFiles = 3;
    DeliverySummary checked;
    checked.elapsed = 0.0;
    const std::vector<Case> cases = {
        {"source changes win over verification",
         changed,
         {"Source changes need review", NamedColor::orange},
         {"12345", "1.2 GB", "3725.3 s", "1", "0", "2"}},
        {"verified",
         verified,
         {"Checksums verified", NamedColor::green},
         {"0", "Zero KB", "0.0 s", "2", "3", "0"}},
        {"names and sizes",
         checked,
         {"Name/size checked", NamedColor::green},
         {"0", "Zero KB", "0.0 s", "1", "0", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(deliveryVerdict(c.summary), c.verdict);
        // Labels are the same for each case and are compared apart from the values, so a value
        // belongs to the label at the same position.
        std::vector<std::string> labels;
        std::vector<std::string> values;
        for (const DeliveryMetric& metric : deliveryMetrics(c.summary)) {
            labels.push_back(metric.label);
            values.push_back(metric.value);
        }
        EXPECT_EQ(labels, (std::vector<std::string>{"Files", "Data per copy", "Elapsed", "Destinations",
                                                    "Skipped files", "Source changes"}));
        EXPECT_EQ(values, c.values);
    }
}

TEST(CompletedJobActions, ReportsComeInOrderWithTheirHelp) {
    struct Case {
        const char* what;
        JobReportLocations reports;
        std::vector<std::string> titles;
        std::string help;
    };
    // Paths are given as primary PDF, primary text, backup PDF, backup text, and the titles keep
    // that order with absent reports skipped. The help names the first report that exists, its
    // title in lower case, so "PDF" becomes "pdf".
    const Case cases[] = {
        {"all four",
         {"/d/p.pdf", "/d/r.txt", "/b/p.pdf", "/b/r.txt"},
         {"Primary PDF report", "Primary text report", "Backup PDF report", "Backup text report"},
         "Open primary pdf report. Right-click for all reports."},
        {"text then backup PDF",
         {std::nullopt, "/d/r.txt", "/b/p.pdf", std::nullopt},
         {"Primary text report", "Backup PDF report"},
         "Open primary text report. Right-click for all reports."},
        {"only the backup text report",
         {std::nullopt, std::nullopt, std::nullopt, "/b/r.txt"},
         {"Backup text report"},
         "Open backup text report. Right-click for all reports."},
        {"no reports", {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reports = availableReports(c.reports);
        std::vector<std::string> titles;
        for (const AvailableReport& report : reports) {
            titles.push_back(report.title);
        }
        EXPECT_EQ(titles, c.titles);
        // front() on an empty vector is undefined, so the row without reports takes an empty
        // string in place of calling the help function.
        EXPECT_EQ(reports.empty() ? std::string() : openReportHelpText(reports.front()), c.help);
    }
    EXPECT_EQ(completedActionName("Open Report", "CAM1"), "Open Report for CAM1");
}

TEST(CompletedJobActions, EjectHelpGivesTheModelsReasonOrWhatEjectingDoes) {
    const char* reasons[] = {
        "Finish copying before ejecting the source.",
        "This source is not removable or ejectable media.",
        "Source media has been ejected.",
        "Wait for the current eject operation to finish.",
        "Wait for active copy and verification tasks to finish.",
        "A queued task still needs this media. Finish or remove that task first.",
    };
    // A reason is passed through word for word, and the path given beside it must not alter the
    // text.
    for (const char* reason : reasons) {
        EXPECT_EQ(ejectHelpText(std::string(reason), "/media/u/CARD"), reason);
    }
    // The trailing slash matters: std::filesystem gives such a path an empty filename(), yet the
    // help must still name CARD_A.
    EXPECT_EQ(ejectHelpText(std::nullopt, "/media/u/CARD_A/"),
              "Eject CARD_A. Safe to remove after ejection.");
    EXPECT_EQ(ejectHelpText(std::nullopt, std::nullopt),
              "Eject source media. Safe to remove after ejection.");
}

TEST(CompletedJobActions, ProducedFilesListOnlyThePrimarysManifestAndReports) {
    // Given as primary folder, backup folder, manifest, text report, PDF report. The rows come out
    // in the same order, text before PDF, unlike the report list above. The backup contributes
    // just its folder, marked by a "Backup: " prefix, and the last value is false for folders and
    // true for files.
    const auto files =
        producedFiles({"/d/CAM1", "/b/CAM1", "/d/CAM1/m.md5", "/d/CAM1/r.txt", "/d/CAM1/r.pdf"});
    const std::vector<ProducedFile> expected{{"folder", "/d/CAM1", false},
                                             {"externaldrive.badge.plus", "Backup: /b/CAM1", false},
                                             {"doc.text", "/d/CAM1/m.md5", true},
                                             {"checklist", "/d/CAM1/r.txt", true},
                                             {"doc.richtext", "/d/CAM1/r.pdf", true}};
    EXPECT_EQ(files, expected);
    EXPECT_TRUE(producedFiles({}).empty());
}

TEST(JobOptions, VerificationToggleAndEditableStates) {
    struct Toggle {
        ChecksumMode job;
        ChecksumMode defaultMode;
        ChecksumMode expected;
    };
    // Turning verification on takes the default mode, but a default of none would leave it off, so
    // md5 is used then. Turning it off gives none whatever the default is.
    const Toggle toggles[] = {
        {ChecksumMode::none, ChecksumMode::none, ChecksumMode::md5},
        {ChecksumMode::none, ChecksumMode::sha256, ChecksumMode::sha256},
        {ChecksumMode::none, ChecksumMode::md5, ChecksumMode::md5},
        {ChecksumMode::md5, ChecksumMode::sha256, ChecksumMode::none},
        {ChecksumMode::sha256, ChecksumMode::none, ChecksumMode::none},
    };
    for (const Toggle& t : toggles) {
        EXPECT_EQ(toggledChecksumMode(t.job, t.defaultMode), t.expected)
            << rawValue(t.job) << " with default " << rawValue(t.defaultMode);
    }
    EXPECT_EQ(verificationLabel(ChecksumMode::none), "Off");
    EXPECT_EQ(verificationLabel(ChecksumMode::md5), "MD5");
    EXPECT_EQ(verificationLabel(ChecksumMode::sha256), "SHA-256");
    // The statuses are listed by hand, so a new one is untested until it is added here. Done is
    // not editable although the job has ended, and neither is a job waiting for its drive.
    for (const S status :
         {S::queued, S::copying, S::verifying, S::done, S::failed, S::cancelled, S::waitingForDrive}) {
        const bool editable = status == S::queued || status == S::failed || status == S::cancelled;
        EXPECT_EQ(canEditJobOptions(status), editable) << rawValue(status);
    }
}

TEST(JobDetails, PreflightWarningAndListedLines) {
    PreflightSummary summary;
    EXPECT_EQ(jobPreflightWarningText(std::nullopt), std::nullopt);
    // A summary without warnings gives no text, the same as no summary.
    EXPECT_EQ(jobPreflightWarningText(summary), std::nullopt);
    summary.warnings = {{PreflightWarningKind::smallSpaceMargin, "Low margin"}};
    EXPECT_EQ(jobPreflightWarningText(summary), "Preflight: Low margin");
    summary.warnings.push_back({PreflightWarningKind::readOnlyDestination, "Read-only"});
    summary.cardWarnings = {{PreflightWarningKind::alreadyCopied, "Copied before"}};
    // The count spans both lists: two warnings and one card warning make three, of which the first
    // is spelled out and 2 remain.
    EXPECT_EQ(jobPreflightWarningText(summary), "Preflight: Low margin + 2 more");

    // The two sides of the 100-line limit: 100 entries fit without a note, and 101 bring one.
    for (const std::size_t count : {std::size_t(100), std::size_t(101)}) {
        std::vector<SourceFileChange> changes;
        std::vector<std::string> skipped;
        for (std::size_t index = 0; index < count; ++index) {
            changes.push_back({"DCIM/C" + std::to_string(index) + ".MOV", SourceFileChange::Kind::modified});
            skipped.push_back("DCIM/S" + std::to_string(index) + ".MOV");
        }
        const ListedLines lines = sourceChangeLines(changes);
        // Ends the test on a wrong size, so front() below is not called on an empty list.
        ASSERT_EQ(lines.lines.size(), 100u);
        EXPECT_EQ(lines.lines.front(), "Modified: DCIM/C0.MOV");
        const ListedLines skippedLines = skippedFileLines(skipped);
        ASSERT_EQ(skippedLines.lines.size(), 100u);
        // Names count from 0, so S99 is the hundredth. With 101 entries S100 is the one dropped,
        // which shows that the list keeps its beginning.
        EXPECT_EQ(skippedLines.lines.back(), "DCIM/S99.MOV");
        if (count == 100) {
            EXPECT_EQ(lines.moreText, std::nullopt);
            EXPECT_EQ(skippedLines.moreText, std::nullopt);
        } else {
            EXPECT_EQ(lines.moreText, "Showing 100 of 101 changes. The text report contains the full list.");
            EXPECT_EQ(skippedLines.moreText,
                      "Showing 100 of 101 skipped files. The text report contains the full list.");
        }
    }
    EXPECT_EQ(skippedFilesText(1), "1 skipped files");
}

} // namespace
} // namespace brimvale
