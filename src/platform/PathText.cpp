#include "platform/PathText.h"

#include <algorithm>
#include <array>

namespace brimvale::platform {

namespace {

struct CodePointRange {
    unsigned first;
    unsigned last;
};

// The hidden characters, from the Unicode 14.0 data (DerivedCoreProperties: Default_Ignorable_Code_Point;
// General_Category Cf, Zl, Zp, and Cc above U+007F), less U+200C, U+200D and the variation selectors
// (U+180B to U+180D, U+180F, U+FE00 to U+FE0F, U+E0100 to U+E01EF).
constexpr std::array<CodePointRange, 27> hiddenRanges{{
    {0x80, 0x9F},       {0xAD, 0xAD},       {0x34F, 0x34F},     {0x600, 0x605},     {0x61C, 0x61C},
    {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x115F, 0x1160},
    {0x17B4, 0x17B5},   {0x180E, 0x180E},   {0x200B, 0x200B},   {0x200E, 0x200F},   {0x2028, 0x202E},
    {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},
    {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x13438}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0000, 0xE00FF}, {0xE01F0, 0xE0FFF},
}};

bool inHiddenRanges(unsigned codePoint) {
    const auto after =
        std::upper_bound(hiddenRanges.begin(), hiddenRanges.end(), codePoint,
                         [](unsigned value, const CodePointRange& range) { return value < range.first; });
    return after != hiddenRanges.begin() && codePoint <= std::prev(after)->last;
}

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0U) == 0x80U;
}

// The UTF-8 character at `at` and its length; {0, 0} where none starts there.
std::pair<unsigned, std::size_t> decodeAt(std::string_view text, std::size_t at) {
    if (at >= text.size()) {
        return {0, 0};
    }
    const auto byte = [&](std::size_t offset) {
        return static_cast<unsigned char>(text[at + offset]);
    };
    const unsigned lead = byte(0);
    std::size_t length = 0;
    unsigned codePoint = 0;
    unsigned least = 0;
    if ((lead & 0xE0U) == 0xC0U) {
        length = 2;
        codePoint = lead & 0x1FU;
        least = 0x80;
    } else if ((lead & 0xF0U) == 0xE0U) {
        length = 3;
        codePoint = lead & 0x0FU;
        least = 0x800;
    } else if ((lead & 0xF8U) == 0xF0U) {
        length = 4;
        codePoint = lead & 0x07U;
        least = 0x10000;
    } else {
        return {0, 0};
    }
    if (at + length > text.size()) {
        return {0, 0};
    }
    for (std::size_t offset = 1; offset < length; ++offset) {
        if (!isContinuation(byte(offset))) {
            return {0, 0};
        }
        codePoint = (codePoint << 6) | (byte(offset) & 0x3FU);
    }
    if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return {0, 0};
    }
    return {codePoint, length};
}

constexpr unsigned blackFlag = 0x1F3F4;

bool isTag(unsigned codePoint) {
    return codePoint >= 0xE0020 && codePoint <= 0xE007F;
}

// A tag character in an emoji tag sequence: only tag characters stand between it and U+1F3F4.
bool inFlagSequence(std::string_view text, std::size_t at) {
    // Every tag character and U+1F3F4 take four bytes.
    while (at >= 4) {
        const auto [previous, length] = decodeAt(text, at - 4);
        if (length != 4) {
            return false;
        }
        if (previous == blackFlag) {
            return true;
        }
        if (!isTag(previous) || previous == 0xE007F) {
            return false;
        }
        at -= 4;
    }
    return false;
}

} // namespace

std::pair<unsigned, std::size_t> hiddenCharacterAt(std::string_view text, std::size_t at) {
    const auto [codePoint, length] = decodeAt(text, at);
    if (length == 0 || !inHiddenRanges(codePoint) || (isTag(codePoint) && inFlagSequence(text, at))) {
        return {0, 0};
    }
    return {codePoint, length};
}

} // namespace brimvale::platform
