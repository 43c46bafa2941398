/*
 * Turns a signed byte count into short decimal text using integers alone, so no floating-point
 * error reaches the result. formatByteCount splits off the sign and passes the magnitude on;
 * formatMagnitude words counts below 1000 directly, then tries the units from small to large until
 * the rounded value fits.
 */
#include "platform/ByteCountFormatter.h"

#include <array>
#include <string_view>

namespace brimvale::platform {

namespace {

struct Unit {
    std::string_view name;
    int decimals;
};

constexpr std::array<Unit, 6> units = {{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};

unsigned __int128 powerOf(unsigned base, int exponent) {
    unsigned __int128 value = 1;
    for (int i = 0; i < exponent; ++i) {
        value *= base;
    }
    return value;
}

std::string formatMagnitude(unsigned __int128 bytes) {
    if (bytes == 0) {
        return "Zero KB";
    }
    if (bytes == 1) {
        return "1 byte";
    }
    if (bytes < 1000) {
        return std::to_string(static_cast<unsigned>(bytes)) + " bytes";
    }
    for (std::size_t index = 0; index < units.size(); ++index) {
        const Unit& unit = units[index];
        const unsigned __int128 scale = powerOf(10, unit.decimals);
        const unsigned __int128 divisor = powerOf(1000, static_cast<int>(index) + 1);
        // Integer arithmetic, rounding half up at the shown precision.
        const unsigned __int128 scaled = (bytes * scale + divisor / 2) / divisor;
        // The test runs on the rounded value, so 999500 becomes 1000 KB, moves on and prints as 1
        // MB. The last unit accepts whatever is left, so the loop returns before it runs out.
        if (scaled >= 1000 * scale && index + 1 < units.size()) {
            continue;
        }
        std::string text = std::to_string(static_cast<unsigned long long>(scaled / scale));
        std::string fraction;
        // Digits come off the low end and go in at the front, which keeps leading zeros: 105 at
        // two decimals gives "05", hence 1.05.
        unsigned long long rest = static_cast<unsigned long long>(scaled % scale);
        for (int digit = 0; digit < unit.decimals; ++digit) {
            fraction.insert(fraction.begin(), static_cast<char>('0' + rest % 10));
            rest /= 10;
        }
        while (!fraction.empty() && fraction.back() == '0') {
            fraction.pop_back();
        }
        // Appends one piece at a time: GCC 12 reports a false overlap for `"." + fraction` at -O3.
        if (!fraction.empty()) {
            text.push_back('.');
            text.append(fraction);
        }
        text.push_back(' ');
        text.append(unit.name);
        return text;
    }
    return {};
}

} // namespace

std::string formatByteCount(std::int64_t bytes) {
    if (bytes < 0) {
        // Widened before negating, because the smallest int64 value has no positive counterpart in
        // 64 bits.
        const unsigned __int128 magnitude = static_cast<unsigned __int128>(-static_cast<__int128>(bytes));
        std::string text(1, '-');
        text.append(formatMagnitude(magnitude));
        return text;
    }
    return formatMagnitude(static_cast<unsigned __int128>(bytes));
}

} // namespace brimvale::platform
