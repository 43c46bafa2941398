/*
 * Checks the identifier type from its text form inward: what random ids look like, which texts
 * parse, and how parsed values compare and hash. Most checks go through toString and fromString,
 * so the two are tested against each other as well as against fixed texts. Parsing takes either
 * letter case, while printing gives uppercase.
 */
#include "platform/Uuid.h"

#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <unordered_set>

namespace brimvale::platform {
namespace {

TEST(UuidTest, RandomIdsAreVersionFourAndDistinct) {
    // The fixed 4 is the version digit, and 8, 9, A or B are the digits whose top two bits are the
    // variant 10. regex_match must cover the whole text, so extra characters fail too.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::unordered_set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        const auto uuid = Uuid::random();
        ASSERT_TRUE(std::regex_match(uuid.toString(), form)) << uuid.toString();
        // insert reports false in second when an equal id is already in the set.
        ASSERT_TRUE(seen.insert(uuid).second) << "repeated " << uuid.toString();
    }
    EXPECT_NE(Uuid::random(), Uuid());
}

TEST(UuidTest, TextRoundTrip) {
    const struct {
        const char* text;
        const char* canonical;
    } cases[] = {
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
        {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
        {"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000"},
    };
    for (const auto& c : cases) {
        const auto parsed = Uuid::fromString(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed->toString(), c.canonical);
        EXPECT_EQ(Uuid::fromString(parsed->toString()), parsed);
    }
    // An empty optional never equals a value, so this also proves that the all-zero text parses.
    EXPECT_EQ(Uuid::fromString("00000000-0000-0000-0000-000000000000"), Uuid());
    EXPECT_EQ(Uuid::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")->bytes()[0], 0xE6);
}

TEST(UuidTest, MalformedTextIsRefused) {
    // Several entries have the correct 36 characters, such as the shifted hyphen, the plus sign
    // and the leading space, so checking the length alone would not refuse them.
    const char* cases[] = {
        "",
        "E621E1F8C36C495A93FC0C247A3E6E5F",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
        "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",
        "{E621E1F8-C36C-495A-93FC-0C247A3E6E5}",
        "E621E1F8-C36C-495A-93FC+0C247A3E6E5F",
        " E621E1F8-C36C-495A-93FC-0C247A3E6E5",
    };
    for (const auto* text : cases) {
        EXPECT_EQ(Uuid::fromString(text), std::nullopt) << text;
    }
}

TEST(UuidTest, EqualIdsHashEqually) {
    const auto a = Uuid::random();
    // Going through text gives a separately built object, not a copy of a.
    const auto b = *Uuid::fromString(a.toString());
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Uuid>{}(a), std::hash<Uuid>{}(b));
}

} // namespace
} // namespace brimvale::platform
