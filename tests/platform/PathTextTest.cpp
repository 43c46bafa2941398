/*
 * Checks displayedName, which spells out hidden or layout-changing characters in a file name as
 * escapes. Two tables pull in opposite directions: the first holds names whose invisible
 * characters must be escaped, the second names that must come back unchanged even though some
 * contain invisible joiners. A change to the rule has to satisfy both, because some characters,
 * such as the tag characters, stand in both tables and are told apart by what precedes them.
 */
#include "platform/PathText.h"

#include <gtest/gtest.h>
#include <string>

namespace brimvale::platform {
namespace {

// The label is printed when a row fails. In the expected text a doubled backslash stands for a
// single one.
struct Escaped {
    const char* what;
    std::string name;
    std::string shown;
};

// A character that hides itself, breaks a line or reorders the text around it shows escaped, found by its
// Unicode property; one of each kind between visible letters.
TEST(PathText, EveryInvisibleCharacterShowsEscapedByItsProperty) {
    const Escaped cases[] = {
        {"C0 control",
         "CA\x1B"
         "RD",
         "CA\\x1BRD"},
        {"line feed", "CA\nRD", "CA\\nRD"},
        {"DEL",
         "CA\x7F"
         "RD",
         "CA\\x7FRD"},
        {"C1 control U+0085", "CA\u0085RD", "CA\\u0085RD"},
        {"C1 control U+009B", "CA\u009BRD", "CA\\u009BRD"},
        {"line separator", "CA\u2028RD", "CA\\u2028RD"},
        {"paragraph separator", "CA\u2029RD", "CA\\u2029RD"},
        {"soft hyphen (Cf)", "CA\u00ADRD", "CA\\u00ADRD"},
        {"Arabic letter mark (Cf)", "CA\u061CRD", "CA\\u061CRD"},
        {"Mongolian vowel separator (Cf)", "CA\u180ERD", "CA\\u180ERD"},
        {"zero width space", "CA\u200BRD", "CA\\u200BRD"},
        {"right-to-left mark", "CA\u200FRD", "CA\\u200FRD"},
        {"right-to-left override", "spoof\u202Evom.exe", "spoof\\u202Evom.exe"},
        {"word joiner", "CA\u2060RD", "CA\\u2060RD"},
        {"invisible times", "CA\u2062RD", "CA\\u2062RD"},
        {"unassigned default-ignorable U+2065", "CA\u2065RD", "CA\\u2065RD"},
        {"first strong isolate", "CA\u2068RD", "CA\\u2068RD"},
        {"deprecated format U+206F", "CA\u206FRD", "CA\\u206FRD"},
        {"byte order mark", "\uFEFFCARD", "\\uFEFFCARD"},
        {"interlinear annotation anchor", "CA\uFFF9RD", "CA\\uFFF9RD"},
        {"combining grapheme joiner (ignorable)", "CA\u034FRD", "CA\\u034FRD"},
        {"Hangul choseong filler", "CA\u115FRD", "CA\\u115FRD"},
        {"Hangul filler", "CA\u3164RD", "CA\\u3164RD"},
        {"halfwidth Hangul filler", "CA\uFFA0RD", "CA\\uFFA0RD"},
        {"Khmer inherent vowel", "CA\u17B4RD", "CA\\u17B4RD"},
        {"shorthand format control", "CA\U0001BCA0RD", "CA\\u1BCA0RD"},
        {"musical symbol begin beam", "CA\U0001D173RD", "CA\\u1D173RD"},
        {"language tag", "CA\U000E0001RD", "CA\\uE0001RD"},
        {"tag characters alone", "CA\U000E0041\U000E0042RD", "CA\\uE0041\\uE0042RD"},
        {"tag characters after a letter", "A\U000E0067\U000E007F", "A\\uE0067\\uE007F"},
        {"unassigned ignorable plane 14", "CA\U000E0FFFRD", "CA\\uE0FFFRD"},
    };
    for (const Escaped& item : cases) {
        EXPECT_EQ(displayedName(item.name), item.shown) << item.what;
    }
}

// The visible scripts, and the characters that join visible characters into one, stay as they are.
TEST(PathText, VisibleScriptsEmojiAndJoiningCharactersStayIntact) {
    // Context keeps these characters: a zero width joiner between emoji or Indic letters, a
    // variation selector after its base, and tag characters after the black flag, where they spell
    // "gbsct" and end with U+E007F. Bytes that are not valid UTF-8 also pass through as they are.
    const std::pair<const char*, std::string> cases[] = {
        {"Japanese", "撮影_東京_カード１"},
        {"Arabic", "بطاقة_الكاميرا"},
        {"Hebrew", "כרטיס מצלמה"},
        {"Devanagari with a virama", "क्षेत्र"},
        {"emoji", "Shoot 🎬📷"},
        {"emoji with U+FE0F", "Love \u2764\uFE0F"},
        {"text presentation U+FE0E", "\u2764\uFE0E"},
        {"regional indicator flags", "Crew 🇯🇵🇫🇷"},
        {"subdivision flag (tag sequence)",
         "Scotland 🏴\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"},
        {"ZWJ family", "👨\u200D👩\u200D👧"},
        {"ZWJ inside an Indic word", "क्\u200Dष"},
        {"ZWNJ inside a Persian word", "می\u200Cخواهم"},
        {"decomposed accents", "Cafe\u0301 Nin\u0303o"},
        {"ideographic variation selector", "葛\U000E0100"},
        {"Mongolian free variation selector", "ᠠ\u180B"},
        {"not UTF-8", "CARD\xFF\xFE"},
        {"a lone continuation byte", "CA\x80RD"},
    };
    for (const auto& [what, name] : cases) {
        // The input is also the expected value, so any rewriting fails: "e" followed by U+0301
        // must not be composed into one character, nor the bytes FF FE replaced by U+FFFD.
        EXPECT_EQ(displayedName(name), name) << what;
    }
}

} // namespace
} // namespace brimvale::platform
