/*
 * Checks how a timecode is recognised in free text, searched for in probe JSON, turned into a
 * frame count and back, and moved forward by a clip's duration. The cases are tables, one row per
 * input, with nullopt where no answer may be given. The arithmetic counts whole frames at the
 * rounded rate, and several rows sit where that count would leave 64 bits.
 */
#include "media/Timecode.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace brimvale {
namespace {

using nlohmann::ordered_json;

// One semicolon anywhere turns all separators into semicolons, and a one-digit hour is padded:
// "1:02:03;04" becomes "01;02;03;04". A match may not begin or end inside a longer run of digits,
// so "101:00:00:00" gives nothing instead of "01:00:00:00".
TEST(TimecodeTest, CandidatesAreFoundAndNormalised) {
    const struct {
        const char* text;
        std::optional<std::string> expected;
    } cases[] = {
        {"01:00:00:00", "01:00:00:00"},
        {"01:00:00;00", "01;00;00;00"},
        {"1:02:03;04", "01;02;03;04"},
        {"9:59:59:24", "09:59:59:24"},
        {"  TC 10:00:00:00\n", "10:00:00:00"},
        {"recorded at 5:06:07:08 by unit B", "05:06:07:08"},
        {"01:00:00:00:00", "01:00:00:00"},
        {"12:34:56", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"101:00:00:00", std::nullopt},
        {"01:00:00:000", std::nullopt},
        {"100:00:00:00 then 02:00:00:00", "02:00:00:00"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizedTimecodeCandidate(c.text), c.expected) << c.text;
    }
}

// The order of preference shows where two values compete: a "timecode" key beats "tc" although
// "tc" comes first, and a key that merely contains the word, in any case, beats plain text found
// earlier.
TEST(TimecodeTest, SearchPrefersTimecodeKeysAndNeverReadsTheFileName) {
    const struct {
        const char* name;
        const char* json;
        std::optional<std::string> expected;
    } cases[] = {
        {"format tag", R"({"format":{"tags":{"timecode":"01:00:00:00"}}})", "01:00:00:00"},
        {"timecode before tc", R"({"tc":"02:00:00:00","timecode":"01:00:00:00"})", "01:00:00:00"},
        {"key holding timecode", R"({"a":"03:00:00:00","TimeCode":"04:00:00:00"})", "04:00:00:00"},
        {"side data array", R"({"frames":[{"side_data_list":[{"timecodes":[{"value":"10:00:00:00"}]}]}]})",
         "10:00:00:00"},
        {"any text, document order", R"({"b":{"comment":"shot 05:06:07:08"},"a":"06:00:00:00"})",
         "05:06:07:08"},
        {"nothing", R"({"streams":[{"width":1920,"duration":"10.0"}]})", std::nullopt},
        {"numbers and nulls", R"([1, null, true, 2.5])", std::nullopt},
        // A folder named like a timecode is not the clip's timecode.
        {"file name", R"({"format":{"filename":"/card/Shoot 10;00;00;00/A001.MOV","duration":"1.0"}})",
         std::nullopt},
        {"file name skipped, tag found",
         R"({"format":{"filename":"/Shoot 10;00;00;00/a.mov","tags":{"comment":"07:00:00:00"}}})",
         "07:00:00:00"},
    };
    for (const auto& c : cases) {
        // ordered_json keeps keys as written. The default json type sorts them, so in the document
        // order row "a" would come before "b" and the answer would be 06:00:00:00.
        EXPECT_EQ(firstTimecode(ordered_json::parse(c.json)), c.expected) << c.name;
    }
}

// The rate is rounded first and is at least 1: 29.97 counts as 30, so 00:00:59;29 is 59 * 30 + 29
// = 1799, and 0.4 counts as 1. A frame field beyond the rate is held at its last frame:
// 00:00:01:30 at 25 is 25 + 24 = 49.
TEST(TimecodeTest, FrameNumbersCountAtTheRoundedRate) {
    const struct {
        const char* text;
        double rate;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"00:00:01:30", 25, 49},
        {"00:00:01:40", 25, 49},
        {"00:00:00:99", 25, 24},
        {"01:00:00:00", 25, 90000},
        {"00:00:59;29", 29.97, 1799},
        {"00:00:10:00", 23.976, 240},
        {"00:00:10:00", 0.4, 10},
        {"00:01:00:00", 59.94, 3600},
        {"12:34:56", 25, std::nullopt},
        {"aa:00:00:00:05", 25, 5},
        {"00:00:01:00", NAN, std::nullopt},
        {"00:00:01:00", 1e300, std::nullopt},
        {"9223372036854775807:00:00:00", 25, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(timecodeFrameNumber(c.text, c.rate), c.expected) << c.text << " at " << c.rate;
    }
    EXPECT_EQ(timecodeString(90000, 25, ':'), "01:00:00:00");
    // Hours run on past 24 and may take three digits.
    EXPECT_EQ(timecodeString(100 * 3600 * 25, 25, ':'), "100:00:00:00");
    // The semicolon is only a separator here: frame 1800 at 30 is exactly one minute, with no
    // drop-frame numbers skipped.
    EXPECT_EQ(timecodeString(1800, 29.97, ';'), "00;01;00;00");
}

// The duration is converted at the rounded rate too: 60 s at 29.97 adds 60 * 30 = 1800 frames and
// ends on 01;01;00;00, where the true rate would add 1798. The last row passes each single step
// but not the sum: 8796093022207 * 1048576 is 2^63 - 2^20, and the 99 hours of the start push it
// over.
TEST(TimecodeTest, EndTimecodesAndTheirGuards) {
    const struct {
        const char* start;
        std::optional<double> duration;
        std::optional<double> rate;
        std::optional<std::string> expected;
    } cases[] = {
        {"01:00:00:00", 10, 25, "01:00:10:00"},
        {"01;00;00;00", 10, 25, "01;00;10;00"},
        {"00;00;59;29", 1.0 / 30, 29.97, "00;01;00;00"},
        {"01;00;00;00", 60, 29.97, "01;01;00;00"},
        {"01:00:00:00", 0.01, 25, "01:00:00:00"},
        {"23:59:59:24", 1, 25, "24:00:00:24"},
        {"23:59:59:00", 120, 25, "24:01:59:00"},
        {"00:00:00:00", 3, 0.5, "00:00:03:00"},
        {"01:00:00:00", std::nullopt, 25, std::nullopt},
        {"01:00:00:00", 10, std::nullopt, std::nullopt},
        {"01:00:00:00", 0, 25, std::nullopt},
        {"01:00:00:00", 10, 0, std::nullopt},
        {"not a timecode", 10, 25, std::nullopt},
        // Crafted rates and durations whose arithmetic would leave 64 bits give no end.
        {"01:00:00:00", 10, 1e300, std::nullopt},
        {"01:00:00:00", 10, std::numeric_limits<double>::infinity(), std::nullopt},
        {"01:00:00:00", 1e300, 25, std::nullopt},
        {"01:00:00:00", 3.7e17, 25, std::nullopt},
        {"01:00:00:00", 10, 9.2e18, std::nullopt},
        {"99:00:00:00", 8796093022207.0, 1048576, std::nullopt},
    };
    for (const auto& c : cases) {
        // In a failure message -1 stands for an absent duration or rate.
        EXPECT_EQ(endTimecode(c.start, c.duration, c.rate), c.expected)
            << c.start << " " << c.duration.value_or(-1) << " s at " << c.rate.value_or(-1);
    }
}

} // namespace
} // namespace brimvale
