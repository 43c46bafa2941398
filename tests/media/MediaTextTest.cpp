/*
 * Checks the text helpers and the name ordering by running tables of inputs against exact expected
 * results. The text rows stand alone, so they can be added or moved freely. The locale test
 * differs: it changes the process-wide default locale for each row, sorts with an order built
 * under it, and must put the saved locale back before other tests run.
 */
#include "media/MediaText.h"

#include "media/NaturalSort.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace brimvale {
namespace {

TEST(MediaTextTest, RationalsParseAsTheProbesReadThem) {
    // Zero above a denominator is a real rate of 0, while a zero denominator has no value. Text
    // left over after the number, as in "25p" or "1/2/3", refuses the whole input instead of
    // keeping the 25 or 1/2.
    const struct {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"30000/1001", 30000.0 / 1001},
        {"25/1", 25},
        {"24", 24},
        {"0/1", 0},
        {"0/0", std::nullopt},
        {"25/0", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"/25", std::nullopt},
        {"1/2/3", std::nullopt},
        {"25p", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseRational(c.text), c.expected) << c.text;
    }
}

TEST(MediaTextTest, FrameRatesAndDurationsAreWrittenAsTheReportShowsThem) {
    // Two decimals are kept and trailing zeros dropped: 24000/1001 is 23.976, shown as 23.98, and
    // 29.999 rounds to 30.00, shown as 30.
    const struct {
        double fps;
        const char* text;
    } rates[] = {
        {25, "25 fps"},     {30000.0 / 1001, "29.97 fps"}, {24000.0 / 1001, "23.98 fps"}, {50, "50 fps"},
        {29.999, "30 fps"}, {23.976, "23.98 fps"}};
    for (const auto& c : rates) {
        EXPECT_EQ(formatFrameRate(c.fps), c.text) << c.fps;
    }
    // Rounding comes before the split into fields: 3599.5 becomes 3600 and carries to 01:00:00,
    // where rounding the seconds alone would leave 60 in the last field. Hours run past 24.
    const struct {
        double seconds;
        const char* text;
    } durations[] = {{3599.5, "01:00:00"},  {0.4, "00:00:00"}, {25 * 3600 + 61, "25:01:01"},
                     {360000, "100:00:00"}, {-5, "00:00:00"},  {75.4, "00:01:15"}};
    for (const auto& c : durations) {
        EXPECT_EQ(formatClipDuration(c.seconds), c.text) << c.seconds;
    }
    // Not a finite number of seconds: nothing to show but zero, and no undefined conversion.
    EXPECT_EQ(formatClipDuration(NAN), "00:00:00");
    EXPECT_EQ(formatClipDuration(1e300), "00:00:00");
}

TEST(MediaTextTest, FourCharacterCodesAndCodecLabels) {
    // Taking char[5] admits only four-letter literals; the first letter lands in the top byte, so
    // "avc1" packs to 0x61766331. The step through uint8_t keeps a negative char from spreading
    // its sign over the other bytes.
    const auto code = [](const char(&text)[5]) {
        return (std::uint32_t(std::uint8_t(text[0])) << 24) | (std::uint32_t(std::uint8_t(text[1])) << 16) |
               (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
    };
    EXPECT_EQ(fourCCString(code("avc1")), "avc1");
    EXPECT_EQ(fourCCString(0x61760031), "av?1");
    const struct {
        const char* code;
        const char* label;
    } labels[] = {
        {"avc1", "H.264 / AVC (avc1)"},
        {"hvc1", "H.265 / HEVC (hvc1)"},
        {"hev1", "H.265 / HEVC (hev1)"},
        {"apch", "Apple ProRes 422 HQ"},
        {"apcn", "Apple ProRes 422"},
        {"apcs", "Apple ProRes 422 LT"},
        {"apco", "Apple ProRes 422 Proxy"},
        {"ap4h", "Apple ProRes 4444"},
        {"ap4x", "Apple ProRes 4444 XQ"},
        {"mjpg", "Motion JPEG"},
        {"jpeg", "JPEG"},
        {"cfhd", "CineForm"},
        {"dvh1", "Dolby Vision / HEVC (dvh1)"},
        {"dvhe", "Dolby Vision / HEVC (dvhe)"},
        {"xd5c", "XD5C"},
        {"AVC1", "AVC1"},
    };
    for (const auto& c : labels) {
        char text[5] = {};
        std::copy(c.code, c.code + 4, text);
        EXPECT_EQ(codecLabel(code(text)), c.label) << c.code;
    }
    EXPECT_EQ(codecLabel(0x00000000), "Unknown");

    // libav keeps a tag in file byte order: 'a' is its lowest byte.
    EXPECT_EQ(printableFourCC(0x31637661), code("avc1"));
    EXPECT_EQ(printableFourCC(0), std::nullopt);
    // The top byte 0x1B is a control character, and one such byte refuses the whole code, unlike
    // fourCCString, which puts '?' in place of a byte it cannot show.
    EXPECT_EQ(printableFourCC(0x1B637661), std::nullopt);
}

TEST(MediaTextTest, NamesSortAsAFileManagerShowsThem) {
    const struct {
        const char* a;
        const char* b;
        bool less;
    } cases[] = {
        {"Clip1.mov", "clip2.mov", true},
        {"clip2.mov", "Clip10.mov", true},
        {"Clip10.mov", "clip2.mov", false},
        {"a/B01.mov", "a/b1.mov", false},
        {"b1.mov", "B01.mov", false},
        {"A001", "A001.MOV", true},
        {"x9y", "x10", true},
        {"", "a", true},
        {"a", "a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(naturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
    }
}

TEST(NaturalSortTest, FollowsTheUsersLocale) {
    const QLocale saved;
    const struct {
        QLocale locale;
        std::vector<std::string> sorted;
    } cases[] = {
        {QLocale(QLocale::French, QLocale::France), {"abc", "\xC3\xA9" "cole", "\xC3\x89lan", "Zed"}},
        {QLocale(QLocale::English, QLocale::UnitedStates),
         {"Clip1", "clip2", "Clip10", "\xC3\x89lan", "Zed"}},
        {QLocale(QLocale::German, QLocale::Germany), {"\xC3\x84pfel", "Birne", "\xC3\x96l", "Zug"}},
        // Without a language of its own the order is by code points, digits still as numbers.
        {QLocale::c(), {"Clip1", "clip2", "Clip10", "Zed", "\xC3\xA9" "cole"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        QLocale::setDefault(c.locale);
        auto names = c.sorted;
        // Reversed input keeps ties from passing: stable_sort would leave two names the order
        // calls equal in their reversed places, and the comparison would fail.
        std::reverse(names.begin(), names.end());
        const NaturalOrder order;
        std::stable_sort(names.begin(), names.end(), order);
        EXPECT_EQ(names, c.sorted);
    }
    QLocale::setDefault(saved);
}

} // namespace
} // namespace brimvale
