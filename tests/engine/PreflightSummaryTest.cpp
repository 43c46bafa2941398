/*
 * Checks how a preflight summary is graded from its warnings and how two summaries compare. A
 * table of cases feeds one parameterised test, which fills a summary with fixed texts plus the two
 * warning lists of the case and compares the severity it reports with the expected one. Two plain
 * tests then pin the order of the severity values and the changes that must make two summaries
 * unequal.
 */
#include "engine/PreflightSummary.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brimvale {
namespace {

using WarningKind = PreflightWarningKind;

PreflightWarning warning(WarningKind kind, std::string text) {
    return {kind, std::move(text)};
}

// One row of the table. The name becomes the suffix of the test's name through the lambda at the
// end of the instantiation, so it must be unique and hold only letters, digits or underscores.
struct SeverityCase {
    const char* name;
    std::vector<PreflightWarning> warnings;
    std::vector<PreflightWarning> cardWarnings;
    DestinationHealthSeverity expected;
};

class PreflightSeverityTest : public ::testing::TestWithParam<SeverityCase> {};

TEST_P(PreflightSeverityTest, Classifies) {
    PreflightSummary summary;
    // The texts are the same in every case, so a difference in severity can come from the two
    // lists alone.
    summary.sourceText = "CARD - 12 files - 3.2 GB";
    summary.primaryText = "Primary ready";
    summary.warnings = GetParam().warnings;
    summary.cardWarnings = GetParam().cardWarnings;
    EXPECT_EQ(summary.severity(), GetParam().expected);
}

// The kind decides, never the wording: a text that merely sounds blocking does not block.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreflightSeverityTest,
    ::testing::Values(
        SeverityCase{"nothing", {}, {}, DestinationHealthSeverity::ready},
        SeverityCase{"readOnly",
                     {warning(WarningKind::readOnlyDestination, "Primary destination is read-only")},
                     {},
                     DestinationHealthSeverity::blocked},
        SeverityCase{
            "notEnoughSpace",
            {warning(WarningKind::notEnoughSpace, "Backup destination does not have enough free space")},
            {},
            DestinationHealthSeverity::blocked},
        SeverityCase{"smallMargin",
                     {warning(WarningKind::smallSpaceMargin,
                              "Primary destination has less than 10% free-space margin")},
                     {},
                     DestinationHealthSeverity::warning},
        SeverityCase{
            "incompleteCountNamingSpace",
            {warning(WarningKind::incompleteSourceCount,
                     "Source was only partly counted; the destination does not have enough free space "
                     "perhaps, or is read-only")},
            {},
            DestinationHealthSeverity::warning},
        SeverityCase{"blockingAfterNonBlocking",
                     {warning(WarningKind::smallSpaceMargin,
                              "Primary destination has less than 10% free-space margin"),
                      warning(WarningKind::readOnlyDestination, "Backup destination is read-only")},
                     {},
                     DestinationHealthSeverity::blocked},
        SeverityCase{"onlyCardWarning",
                     {},
                     {warning(WarningKind::cameraCardStructure, "No DCIM folder found")},
                     DestinationHealthSeverity::warning},
        SeverityCase{
            "cardWarningThatSoundsBlocking",
            {},
            {warning(WarningKind::cameraCardStructure, "This card is read-only"),
             warning(WarningKind::cameraCardStructure, "Destination does not have enough free space")},
            DestinationHealthSeverity::warning}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreflightSummaryTest, SeverityOrderRises) {
    // The levels must be comparable, so that the larger of two is also the graver one.
    EXPECT_LT(DestinationHealthSeverity::ready, DestinationHealthSeverity::warning);
    EXPECT_LT(DestinationHealthSeverity::warning, DestinationHealthSeverity::blocked);
}

TEST(PreflightSummaryTest, EqualityCoversEveryField) {
    // The backup text is set and the first list holds two different entries, because clearing the
    // one or swapping the others would otherwise change nothing.
    const PreflightSummary base{
        "source",
        "primary",
        "backup",
        {warning(WarningKind::smallSpaceMargin, "w1"), warning(WarningKind::notEnoughSpace, "w2")},
        {warning(WarningKind::cameraCardStructure, "c1")}};
    EXPECT_EQ(base, base);
    // Each round goes back to a copy of base, so a single change accounts for each inequality.
    auto changed = base;
    changed.backupText.reset();
    EXPECT_NE(changed, base);
    changed = base;
    // Same entries in another order: w2 before w1 must count as different, so the lists compare as
    // sequences.
    std::swap(changed.warnings[0], changed.warnings[1]);
    EXPECT_NE(changed, base);
    changed = base;
    // The text stays w1, so the kind alone has to make the entries differ.
    changed.warnings[0].kind = WarningKind::readOnlyDestination;
    EXPECT_NE(changed, base);
    changed = base;
    changed.cardWarnings.push_back(warning(WarningKind::alreadyCopied, "c2"));
    EXPECT_NE(changed, base);
    changed = base;
    changed.primaryText = "Primary";
    EXPECT_NE(changed, base);
}

} // namespace
} // namespace brimvale
