/*
 * Checks the decisions behind the main window's layout as plain functions: values go in, a form, a
 * height, a set of flags or a text comes out, and no widget is created. Most tests run a table of
 * cases through one function and name the failing row by a trace. The forms returned for the setup
 * are also fed into the height calculation, so the reserved heights in the first table explain the
 * results in the second. Odd numbers such as NaN, infinity and negative values are part of the
 * tables.
 */
#include "ui/MainLayoutForm.h"
#include "ui/queue/BatchActions.h"
#include "ui/queue/QueueHeaderLayout.h"
#include "ui/queue/QueueHeaderTexts.h"
#include "ui/setup/ReadyToAddCallout.h"

#include <gtest/gtest.h>
#include <limits>

namespace brimvale {
namespace {

TEST(MainLayoutForm, FollowsTheSetupAndTheJobList) {
    struct Case {
        // The four inputs in the order the function takes them. One expected flag below stands for
        // both the source section and the queue, which appear together in each of these cases.
        bool source, primary, backup, jobs;
        SetupSectionForm form;
        bool sectionAndQueue;
        double reserve;
    };
    // The compact form needs a source plus at least one destination, or a job in the list. A
    // source alone, or destinations alone, stay in the first-run form.
    const Case cases[] = {
        {false, false, false, false, SetupSectionForm::firstRun, false, 40},
        {false, true, true, false, SetupSectionForm::firstRun, false, 40},
        {true, false, false, false, SetupSectionForm::firstRun, false, 40},
        {true, true, false, false, SetupSectionForm::compact, true, 258},
        // A backup alone completes the setup.
        {true, false, true, false, SetupSectionForm::compact, true, 258},
        // Queued jobs keep the queue even with everything cleared.
        {false, false, false, true, SetupSectionForm::compact, true, 258},
        {true, false, false, true, SetupSectionForm::compact, true, 258},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.source << c.primary << c.backup << c.jobs);
        const MainLayoutForm form = mainLayoutForm(c.source, c.primary, c.backup, c.jobs);
        EXPECT_EQ(form.setupForm, c.form);
        EXPECT_EQ(form.showsSourceSection, c.sectionAndQueue);
        EXPECT_EQ(form.showsQueue, c.sectionAndQueue);
        EXPECT_EQ(form.reservedHeight, c.reserve);
    }
}

TEST(MainLayoutForm, SetupAreaIsItsContentHeightWhileItFitsAndNeverNegative) {
    const MainLayoutForm firstRun = mainLayoutForm(false, false, false, false);
    const MainLayoutForm queue = mainLayoutForm(true, true, false, false);
    struct Case {
        const MainLayoutForm* form;
        double column, content, expected;
    };
    // The result is the smaller of the content height and the column less the reserve, but at
    // least 0. For a column of 100 the queue form gives 100 - 258 = -158, which becomes 0.
    const Case cases[] = {
        {&firstRun, 800, 500, 500}, // fits: exactly the content
        {&firstRun, 800, 900, 760}, // too tall: H - 40, scrolls
        {&queue, 800, 900, 542},    // H - 258
        {&queue, 258, 300, 0},      // no room left for the setup area
        {&queue, 100, 300, 0},      // never negative
        {&queue, 800, 0, 0},        // not measured yet
        {&queue, std::numeric_limits<double>::quiet_NaN(), 300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.column << " " << c.content);
        // NaN equals nothing, not even itself, so the NaN row passes only if the function returns
        // a real 0.
        EXPECT_EQ(setupAreaHeight(c.column, *c.form, c.content), c.expected);
    }
}

// The first argument says that the setup is already queued and outranks the second, so all four
// combinations are covered.
TEST(ReadyToAddCallout, AlreadyQueuedWinsThenCanAdd) {
    EXPECT_EQ(readyToAddCalloutForm(true, true), ReadyToAddCalloutForm::alreadyQueued);
    EXPECT_EQ(readyToAddCalloutForm(true, false), ReadyToAddCalloutForm::alreadyQueued);
    EXPECT_EQ(readyToAddCalloutForm(false, true), ReadyToAddCalloutForm::ready);
    EXPECT_EQ(readyToAddCalloutForm(false, false), ReadyToAddCalloutForm::notReady);
    EXPECT_EQ(readyToAddText("20260101_A_B_C"), "Ready to add 20260101_A_B_C to batch");
    // The angle brackets of the placeholder have to come through as they are, not escaped or
    // dropped.
    EXPECT_EQ(cameraRollPreviewText("20260101_<CARD_LABEL>"), "Preview: 20260101_<CARD_LABEL>");
}

TEST(QueueHeader, BatchButtonsAndCounters) {
    using S = BatchJobStatus;
    // A job's second value says whether its source changed, and the run's three values stand for
    // running, paused and ejecting. In the result the first number counts queued jobs and the
    // second those waiting for a drive; copying, finished and failed jobs count in neither.
    struct Case {
        const char* name;
        std::vector<QueueJobFacts> jobs;
        BatchRunFacts run;
        BatchActions expected;
    };
    const Case cases[] = {
        {"empty queue", {}, {}, {false, false, false, false, false, false, 0, 0, false}},
        {"two queued, idle",
         {{S::queued, false}, {S::queued, false}},
         {},
         {true, true, false, false, false, false, 2, 0, false}},
        {"running",
         {{S::copying, false}, {S::queued, false}},
         {true, false, false},
         {false, true, false, true, false, true, 1, 0, false}},
        {"paused",
         {{S::copying, false}, {S::queued, false}},
         {true, true, false},
         {false, true, false, false, true, true, 1, 0, false}},
        {"a job works without a batch",
         {{S::verifying, false}, {S::queued, false}},
         {},
         {false, true, false, false, false, false, 1, 0, false}},
        {"ejecting",
         {{S::queued, false}, {S::done, false}},
         {false, false, true},
         {false, false, true, false, false, false, 1, 0, false}},
        {"done with changes only",
         {{S::done, true}, {S::done, true}},
         {},
         {false, false, false, false, false, false, 0, 0, false}},
        {"waiting for drives",
         {{S::waitingForDrive, false}, {S::waitingForDrive, false}, {S::failed, false}},
         {},
         {false, false, false, false, false, false, 0, 2, true}},
        {"running, nothing queued",
         {{S::copying, false}},
         {true, false, false},
         {false, false, false, true, false, true, 0, 0, false}},
        {"paused with finished jobs listed",
         {{S::done, false}, {S::copying, false}, {S::queued, false}},
         {true, true, false},
         {false, true, true, false, true, true, 1, 0, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(batchActions(c.jobs, c.run), c.expected);
    }
}

TEST(QueueHeader, BreakpointsDependOnTheRunningState) {
    struct Case {
        double width;
        bool running;
        bool twoRows;
    };
    // Each limit is tested on both sides: one row starts at 1120 when idle and at 1320 while
    // running, so a width of 1120 gives different answers for the two states. NaN counts as too
    // narrow.
    const Case cases[] = {
        {0, false, true},     {1119, false, true},
        {1120, false, false}, {2000, false, false},
        {1120, true, true},   {1319, true, true},
        {1320, true, false},  {std::numeric_limits<double>::quiet_NaN(), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << (c.running ? " running" : " idle"));
        EXPECT_EQ(queueHeaderUsesTwoRows(c.width, c.running), c.twoRows);
    }
}

TEST(QueueHeader, TimeLeftAndChecksumTexts) {
    // The first argument decides whether there is a text at all, and the last one adds the plus
    // sign.
    EXPECT_EQ(aggregateTimeLeftSummary(false, 100, true), std::nullopt);
    EXPECT_EQ(aggregateTimeLeftSummary(true, std::nullopt, true), "All tasks left: --+");
    EXPECT_EQ(aggregateTimeLeftSummary(true, std::nullopt, false), "All tasks left: --");
    // 3725 seconds are 3600 + 2 * 60 + 5. Below, a negative time is shown as 0s, and an infinite
    // one like an unknown one.
    EXPECT_EQ(aggregateTimeLeftSummary(true, 3725, false), "All tasks left: 1h 2m 5s");
    EXPECT_EQ(aggregateTimeLeftSummary(true, -12, true), "All tasks left: 0s+");
    EXPECT_EQ(aggregateTimeLeftSummary(true, std::numeric_limits<double>::infinity(), false),
              "All tasks left: --");
    EXPECT_EQ(checksumSummaryText(ChecksumMode::none), "Checksum: Off (Fastest)");
    EXPECT_EQ(checksumSummaryText(ChecksumMode::md5), "Checksum: MD5");
    EXPECT_EQ(checksumSummaryText(ChecksumMode::sha256), "Checksum: SHA-256");
}

} // namespace
} // namespace brimvale
