#include "engine/PreflightSummary.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brimvale {
namespace {

struct SeverityCase {
    const char* name;
    std::vector<std::string> warnings;
    std::vector<std::string> cardWarnings;
    DestinationHealthSeverity expected;
};

class PreflightSeverityTest : public ::testing::TestWithParam<SeverityCase> {};

TEST_P(PreflightSeverityTest, Classifies) {
    PreflightSummary summary;
    summary.sourceText = "CARD - 12 files - 3.2 GB";
    summary.primaryText = "Primary ready";
    summary.warnings = GetParam().warnings;
    summary.cardWarnings = GetParam().cardWarnings;
    EXPECT_EQ(summary.severity(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreflightSeverityTest,
    ::testing::Values(
        SeverityCase{"nothing", {}, {}, DestinationHealthSeverity::ready},
        SeverityCase{
            "readOnly", {"Primary destination is read-only"}, {}, DestinationHealthSeverity::blocked},
        SeverityCase{"notEnoughSpace",
                     {"Backup destination does not have enough free space"},
                     {},
                     DestinationHealthSeverity::blocked},
        SeverityCase{"readOnlyInCapitals",
                     {"PRIMARY DESTINATION IS READ-ONLY"},
                     {},
                     DestinationHealthSeverity::blocked},
        SeverityCase{"smallMargin",
                     {"Primary destination has less than 10% free-space margin"},
                     {},
                     DestinationHealthSeverity::warning},
        SeverityCase{
            "blockingAfterNonBlocking",
            {"Primary destination has less than 10% free-space margin", "Backup destination is read-only"},
            {},
            DestinationHealthSeverity::blocked},
        SeverityCase{"onlyCardWarning", {}, {"No DCIM folder found"}, DestinationHealthSeverity::warning},
        SeverityCase{"cardWarningThatSoundsBlocking",
                     {},
                     {"This card is read-only", "Destination does not have enough free space"},
                     DestinationHealthSeverity::warning}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreflightSummaryTest, SeverityOrderRises) {
    EXPECT_LT(DestinationHealthSeverity::ready, DestinationHealthSeverity::warning);
    EXPECT_LT(DestinationHealthSeverity::warning, DestinationHealthSeverity::blocked);
}

TEST(PreflightSummaryTest, EqualityCoversEveryField) {
    const PreflightSummary base{"source", "primary", "backup", {"w1", "w2"}, {"c1"}};
    EXPECT_EQ(base, base);
    auto changed = base;
    changed.backupText.reset();
    EXPECT_NE(changed, base);
    changed = base;
    changed.warnings = {"w2", "w1"};
    EXPECT_NE(changed, base);
    changed = base;
    changed.cardWarnings.push_back("c2");
    EXPECT_NE(changed, base);
    changed = base;
    changed.primaryText = "Primary";
    EXPECT_NE(changed, base);
}

} // namespace
} // namespace brimvale
