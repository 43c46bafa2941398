/*
 * Checks the texts, badges, colours and motion values of a job row by calling the functions that
 * produce them, without building a widget, a model or an event loop. Rules with many inputs are
 * written as tables: a loop passes each case to the function and compares the result, and a trace
 * names the case that failed. Limits such as not-a-number, infinity and 1e300 stand in the same
 * tables as ordinary values. The cases share no state apart from two constants, so their order
 * does not matter.
 */
#include "ui/queue/JobRowTexts.h"

#include "ui/look/ProgressTexts.h"
#include "ui/look/StatusVisuals.h"

#include <gtest/gtest.h>
#include <limits>

namespace brimvale {
namespace {

// Compares unequal to everything, itself included, so a range check written as a comparison can
// let it slip through. That is why it has its own cases below.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Halves go up: 0.125 is 12.5 and shows 13%, 0.005 shows 1%. So 0.995 already reads 100%, and that
// text does not prove a job has finished. Values outside the range are held at its ends, and
// not-a-number counts as zero.
TEST(ProgressTexts, PercentRoundsHalvesAwayAndStaysWithinZeroToHundred) {
    struct Case {
        double progress;
        const char* text;
    };
    const Case cases[] = {
        {0, "0%"},     {0.125, "13%"}, {0.994, "99%"}, {0.995, "100%"}, {1, "100%"},     {-0.3, "0%"},
        {1.7, "100%"}, {nan, "0%"},    {inf, "100%"},  {-inf, "0%"},    {1e300, "100%"}, {0.005, "1%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        EXPECT_EQ(percentText(c.progress), c.text);
    }
}

// Dashes mean there is no usable speed. A tiny positive speed is still a number: 0.4 rounds to no
// bytes and reads "Zero KB/s", while 0.5 rounds up to one byte. Units are decimal, so 123,456,789
// bytes are 123.5 MB. The huge value is held at 2^63 - 1, about 9.22 EB.
TEST(ProgressTexts, SpeedIsDashesUnlessFiniteAndPositive) {
    struct Case {
        std::optional<double> speed;
        const char* text;
    };
    const Case cases[] = {
        {std::nullopt, "--"},
        {0.0, "--"},
        {-5.0, "--"},
        {nan, "--"},
        {inf, "--"},
        {0.4, "Zero KB/s"},
        {0.5, "1 byte/s"},
        {1'500'000.0, "1.5 MB/s"},
        {123'456'789.0, "123.5 MB/s"},
        // Beyond the 64-bit range: the largest count, no undefined conversion.
        {1e300, "9.22 EB/s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(speedText(c.speed), c.text);
    }
}

// Units are dropped only from the front: 3605 seconds keep their "0m" because an hour stands
// before it. Seconds are rounded before they are split, so 59.6 becomes "1m 0s" and not "60s".
// Hours do not turn into days.
TEST(ProgressTexts, DurationsDropLeadingZeroUnits) {
    struct Case {
        std::optional<double> seconds;
        const char* text;
    };
    // Infinity shows dashes like a missing value, but not-a-number shows "0s". The huge value is
    // held at 10^15 seconds: 277,777,777,777 hours are 999,999,999,997,200 seconds, and 46 minutes
    // 40 seconds add the remaining 2,800.
    const Case cases[] = {
        {3725.0, "1h 2m 5s"},
        {65.0, "1m 5s"},
        {3605.0, "1h 0m 5s"},
        {0.0, "0s"},
        {-4.0, "0s"},
        {59.6, "1m 0s"},
        {90000.0, "25h 0m 0s"},
        {std::nullopt, "--"},
        {inf, "--"},
        {nan, "0s"},
        {1e300, "277777777777h 46m 40s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(durationText(c.seconds), c.text);
    }
}

// The short text uses the last folder of each path, and a slash at the end must not leave that
// name empty. The help text gives the full paths, one line for each destination.
TEST(JobRowTexts, DestinationTexts) {
    EXPECT_EQ(destinationSummaryText("/media/u/SSD1/", std::nullopt), "To: SSD1");
    EXPECT_EQ(fullDestinationHelpText("/media/u/SSD1", std::nullopt), "Primary: /media/u/SSD1");
    EXPECT_EQ(destinationSummaryText("/media/u/SSD1", "/mnt/RAID"), "To: SSD1 + RAID");
    EXPECT_EQ(fullDestinationHelpText("/media/u/SSD1", "/mnt/RAID"),
              TextLines({"Primary: /media/u/SSD1", "Backup: /mnt/RAID"}));

    DestinationCopyProgress row;
    row.bytesCopied = 1'500'000;
    EXPECT_EQ(destinationBytesText(row), "1.5 MB");
    // A total of zero is treated like an unknown total: only the copied bytes are shown, with no
    // slash after them.
    row.totalBytes = 0;
    EXPECT_EQ(destinationBytesText(row), "1.5 MB");
    row.totalBytes = 3'000'000'000;
    EXPECT_EQ(destinationBytesText(row), "1.5 MB / 3 GB");
    EXPECT_EQ(destinationSpeedText(row), "--");
    row.speedBytesPerSecond = 2'000'000;
    EXPECT_EQ(destinationSpeedText(row), "2 MB/s");
}

// The badge depends on the kind of each warning and not on its message, so a clip called SPACE01
// must not read as low space.
TEST(JobRowTexts, PreflightBadgeTextReadsTheKinds) {
    using Kind = PreflightWarningKind;
    const PreflightWarning margin{Kind::smallSpaceMargin,
                                  "Primary destination has less than 10% free-space margin"};
    const PreflightWarning full{Kind::notEnoughSpace, "Backup destination does not have enough free space"};
    const PreflightWarning copied{Kind::alreadyCopied,
                                  "This source looks like it was already copied before."};
    // Texts that name space or copying but are about something else.
    const PreflightWarning partlyCounted{
        Kind::incompleteSourceCount, "Source was only partly counted (more than 500000 items); its size and "
                                     "the free-space check may be too low"};
    const PreflightWarning clipNamedSpace{Kind::cameraCardStructure, "SPACE01: missing XML sidecar"};
    const PreflightWarning clipNamedCopied{Kind::cameraCardStructure, "ALREADY_COPIED: missing XML sidecar"};
    struct Case {
        std::vector<PreflightWarning> warnings;
        const char* text;
    };
    // "Copied Before" wins over "Low Space", and either wins over the plain count. The position in
    // the list does not matter: a space warning in second place still decides the text. The count
    // is the number of warnings, so two card warnings give "Warnings 2".
    const Case cases[] = {
        {{margin}, "Low Space"},
        {{full}, "Low Space"},
        {{copied}, "Copied Before"},
        {{full, copied}, "Copied Before"},
        {{partlyCounted}, "Warnings 1"},
        {{clipNamedSpace}, "Warnings 1"},
        {{clipNamedCopied, clipNamedSpace}, "Warnings 2"},
        {{partlyCounted, margin}, "Low Space"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(jobPreflightBadgeText(c.warnings), c.text);
    }
}

// "Ready" is for a queued job with a clean check and disappears once the job is done. Warnings
// stay after the copy, and without a check there is no badge.
TEST(JobRowTexts, PreflightBadgeForms) {
    PreflightSummary clean;
    PreflightSummary warned;
    warned.warnings = {
        {PreflightWarningKind::smallSpaceMargin, "Primary destination has less than 10% free-space margin"}};
    // Card warnings are a separate list. They follow the other warnings in the badge's details, so
    // the order of the two texts below matters.
    warned.cardWarnings = {{PreflightWarningKind::cameraCardStructure, "Card has no DCIM folder"}};

    EXPECT_EQ(jobPreflightBadge(std::nullopt, BatchJobStatus::queued).form, JobPreflightBadge::Form::none);
    EXPECT_EQ(jobPreflightBadge(clean, BatchJobStatus::queued),
              (JobPreflightBadge{JobPreflightBadge::Form::ready, "Ready", {}}));
    EXPECT_EQ(jobPreflightBadge(clean, BatchJobStatus::done).form, JobPreflightBadge::Form::none);
    EXPECT_EQ(jobPreflightBadge(warned, BatchJobStatus::done),
              (JobPreflightBadge{
                  JobPreflightBadge::Form::warnings,
                  "Low Space",
                  {"Primary destination has less than 10% free-space margin", "Card has no DCIM folder"}}));
}

// Counts keep the plural word even for one. A negative time is shown as zero seconds, and zero
// bytes read "Zero KB".
TEST(JobRowTexts, StatusLineTexts) {
    DeliverySummary summary;
    summary.fileCount = 1;
    summary.bytes = 2'500'000'000;
    summary.elapsed = 65;
    EXPECT_EQ(deliveryLineText(summary), "1 files \u00B7 2.5 GB \u00B7 1m 5s");
    summary.elapsed = -3;
    summary.bytes = 0;
    EXPECT_EQ(deliveryLineText(summary), "1 files \u00B7 Zero KB \u00B7 0s");
    EXPECT_EQ(sourceChangesText(1), "1 source changes");
    EXPECT_EQ(reconnectLabelText(true), "Original drives detected");
    EXPECT_EQ(reconnectLabelText(false), "Reconnect original drive");
    EXPECT_EQ(removeAccessibilityText("CAM1"), "Remove CAM1 from queue");
    // A finished job's help depends only on whether it was verified and ignores the detail text
    // "x". A failed job shows its detail text unchanged.
    EXPECT_EQ(statusBadgeHelpText(BatchJobStatus::done, true, "x"),
              "Copy completed and checksums verified at all destinations.");
    EXPECT_EQ(statusBadgeHelpText(BatchJobStatus::done, false, "x"),
              "Copy completed without full checksum verification.");
    EXPECT_EQ(statusBadgeHelpText(BatchJobStatus::failed, true, "Failed: disk full"), "Failed: disk full");
}

// Eject needs both a finished job and an ejectable source: queued, copying and failed jobs with an
// ejectable source still do not offer it. Remove is missing only while the job copies or verifies,
// which is just when flow and speed are shown.
TEST(JobRowTexts, HeaderItemsByStatus) {
    using S = BatchJobStatus;
    struct Case {
        S status;
        bool ejectable;
        // Filled by position in the tables below, so a field added or moved in JobRowHeaderItems
        // shifts the meaning of each row.
        JobRowHeaderItems items;
    };
    // completed actions, eject, resume, retry, remove, reconnect label, flow and speed
    const Case cases[] = {
        {S::queued, true, {false, false, false, false, true, false, false}},
        {S::copying, true, {false, false, false, false, false, false, true}},
        {S::verifying, false, {false, false, false, false, false, false, true}},
        {S::done, false, {true, false, false, false, true, false, false}},
        {S::done, true, {true, true, false, false, true, false, false}},
        {S::failed, true, {false, false, false, true, true, false, false}},
        {S::cancelled, false, {false, false, false, true, true, false, false}},
        {S::waitingForDrive, true, {false, false, true, false, true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.status)) + (c.ejectable ? " ejectable" : ""));
        EXPECT_EQ(jobRowHeaderItems(c.status, c.ejectable), c.items);
    }
}

// Source changes count only for a finished job: a queued one with both flags set still reads
// "Queued". Once done, a change gives "Review" even if the copy was verified, so "Verified" needs
// the check and an unchanged source.
TEST(StatusVisuals, BadgeWordsAndColours) {
    using S = BatchJobStatus;
    struct Case {
        S status;
        bool verified, changed;
        StatusBadgeStyle style;
    };
    const Case cases[] = {
        {S::queued, true, true, {"Queued", NamedColor::blue}},
        {S::copying, false, false, {"Copying", NamedColor::orange}},
        {S::verifying, false, false, {"Verifying", NamedColor::teal}},
        {S::done, true, true, {"Review", NamedColor::orange}},
        {S::done, false, true, {"Review", NamedColor::orange}},
        {S::done, true, false, {"Verified", NamedColor::green}},
        {S::done, false, false, {"Copied", NamedColor::green}},
        {S::failed, true, false, {"Failed", NamedColor::red}},
        {S::cancelled, false, false, {"Stopped", NamedColor::gray}},
        {S::waitingForDrive, false, false, {"Waiting for Drive", NamedColor::orange}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style.word);
        EXPECT_EQ(statusLabel(c.status, c.verified, c.changed), c.style);
    }
}

// The percent takes a colour only when the job has ended: green for done, red for failed, gray for
// cancelled. In the other statuses it stays primary, whatever the bar shows.
TEST(StatusVisuals, BarColoursAndPercentColours) {
    using S = BatchJobStatus;
    using C = NamedColor;
    struct Case {
        S status;
        BarGradient bar;
        NamedColor percent;
    };
    const Case cases[] = {
        {S::queued, {{C::blue, 0.6}, {C::blue, 1}}, C::primary},
        {S::copying, {{C::orange, 0.9}, {C::red, 0.75}}, C::primary},
        {S::verifying, {{C::teal, 0.85}, {C::green, 0.75}}, C::primary},
        {S::done, {{C::green, 0.85}, {C::mint, 1}}, C::green},
        {S::failed, {{C::red, 0.9}, {C::red, 1}}, C::red},
        {S::cancelled, {{C::gray, 0.8}, {C::gray, 1}}, C::gray},
        {S::waitingForDrive, {{C::orange, 0.65}, {C::orange, 1}}, C::primary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.status)));
        EXPECT_EQ(barGradientColors(c.status), c.bar);
        EXPECT_EQ(percentColor(c.status), c.percent);
    }
}

// The shimmer needs a copying or verifying job that is not paused, motion not reduced, and
// progress above 0.01. Exactly 0.01 is still too little, 0.02 is enough. Not-a-number gives none,
// while progress above 1 does.
TEST(StatusVisuals, ShimmerOnlyOnUnpausedWorkWithVisibleProgress) {
    using S = BatchJobStatus;
    struct Case {
        S status;
        bool paused, reduce;
        double progress;
        bool shimmer;
    };
    const Case cases[] = {
        {S::copying, false, false, 0.5, true},    {S::verifying, false, false, 0.02, true},
        {S::copying, false, false, 0.005, false}, {S::copying, false, false, 0.01, false},
        {S::copying, true, false, 0.5, false},    {S::copying, false, true, 0.5, false},
        {S::done, false, false, 1, false},        {S::queued, false, false, 0.5, false},
        {S::copying, false, false, nan, false},   {S::copying, false, false, 1.7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << rawValue(c.status) << c.paused << c.reduce << " " << c.progress);
        EXPECT_EQ(showsShimmer(c.status, c.paused, c.reduce, c.progress), c.shimmer);
    }
}

TEST(StatusVisuals, FlowPacketsAndPulse) {
    // Frozen at half phase: packets at 0.5, 0.833 and 0.167 of the travel.
    const double w = 78;
    // With a width of 78 the travel is 62, so the three frozen packets stand at about 37, 57.67
    // and 16.33.
    const double travel = w - 16;
    EXPECT_DOUBLE_EQ(flowPhase(true, false, 12.3), 0.5);
    EXPECT_DOUBLE_EQ(flowPhase(false, true, 12.3), 0.5);
    EXPECT_NEAR(flowPacketX(0.5, 0, w), 6 + 0.5 * travel, 1e-9);
    // Each packet is a third of the way ahead of the one before and wraps at 1: 0.5 + 1/3 is
    // 0.833, and 0.5 + 2/3 is 1.167, which becomes 0.167.
    EXPECT_NEAR(flowPacketX(0.5, 1, w), 6 + (5.0 / 6) * travel, 1e-9);
    EXPECT_NEAR(flowPacketX(0.5, 2, w), 6 + (1.0 / 6) * travel, 1e-9);
    EXPECT_NEAR(flowPhase(false, false, 0.9), 0.5, 1e-12);
    // One round takes 1.8 seconds. Seven whole rounds drop out and 0.45 / 1.8 leaves 0.25.
    EXPECT_NEAR(flowPhase(false, false, 1.8 * 7 + 0.45), 0.25, 1e-9);
    // A time that is not a number gives the same half phase as the frozen state, so the packets
    // still have a valid place.
    EXPECT_DOUBLE_EQ(flowPhase(false, false, nan), 0.5);
    for (int k = 0; k < 3; ++k) {
        // At width 16 there is no travel left, so each packet stays at the left margin of 6
        // whatever the phase.
        EXPECT_DOUBLE_EQ(flowPacketX(0.37, k, 16), 6);
    }

    const PulseAppearance inactive = pulseBoltAppearance(false, false, 1.0);
    EXPECT_DOUBLE_EQ(inactive.opacity, 0.35);
    EXPECT_DOUBLE_EQ(inactive.scale, 1.0);
    // With motion reduced the active bolt holds values between the inactive look and the peak in
    // opacity, so it still reads as active without moving.
    const PulseAppearance reduced = pulseBoltAppearance(true, true, 1.0);
    EXPECT_DOUBLE_EQ(reduced.opacity, 0.675);
    EXPECT_DOUBLE_EQ(reduced.scale, 0.98);
    // Pi is written with limited digits, so the peak is compared with a small tolerance and not
    // exactly.
    const PulseAppearance peak = pulseBoltAppearance(true, false, 3.14159265358979 / 16);
    EXPECT_NEAR(peak.opacity, 0.95, 1e-9);
    EXPECT_NEAR(peak.scale, 1.04, 1e-9);
}

} // namespace
} // namespace brimvale
