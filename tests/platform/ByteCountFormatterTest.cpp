/*
 * Checks formatByteCount against a table of byte counts and texts, from zero through the unit
 * limits to both ends of the signed 64-bit range.
 */
#include "platform/ByteCountFormatter.h"

#include <gtest/gtest.h>
#include <limits>

namespace brimvale::platform {
namespace {

struct ByteCountCase {
    std::int64_t bytes;
    const char* text;
};

TEST(ByteCountFormatter, FileStyleTexts) {
    // Rounding counts in the choice of unit: 999'499 stays 999 KB, while 999'500 would round to
    // 1000 KB and so reads 1 MB. KB shows no decimals, MB up to one, GB and above up to two, with
    // trailing zeros dropped, as in 1.2 GB.
    const ByteCountCase cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1'000, "1 KB"},
        {1'499, "1 KB"},
        {1'500, "2 KB"},
        {12'345, "12 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"},
        {999'999, "1 MB"},
        {1'000'000, "1 MB"},
        {1'500'000, "1.5 MB"},
        {1'549'999, "1.5 MB"},
        {1'550'000, "1.6 MB"},
        {2'000'000, "2 MB"},
        {2'040'000, "2 MB"},
        {999'949'999, "999.9 MB"},
        {999'950'000, "1 GB"},
        {1'000'000'000, "1 GB"},
        {1'234'567'890, "1.23 GB"},
        {1'200'000'000, "1.2 GB"},
        {1'205'000'000, "1.21 GB"},
        {2'000'000'000, "2 GB"},
        {999'994'999'999, "999.99 GB"},
        {999'995'000'000, "1 TB"},
        {4'000'787'030'016, "4 TB"},
        {1'500'000'000'000'000, "1.5 PB"},
        {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
        {-1, "-1 byte"},
        {-1'500'000, "-1.5 MB"},
        {std::numeric_limits<std::int64_t>::min(), "-9.22 EB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(formatByteCount(bytes), text) << bytes;
    }
}

} // namespace
} // namespace brimvale::platform
