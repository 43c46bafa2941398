/*
 * Makes, parses, prints and hashes 128-bit identifiers held as 16 bytes in text order. Random ones
 * are filled from the kernel's generator and then stamped with version and variant bits; parsing
 * accepts any version.
 */
#include "platform/Uuid.h"

#include "platform/SystemError.h"

#include <cerrno>
#include <sys/random.h>

namespace brimvale::platform {

namespace {

constexpr bool isDashPosition(std::size_t index) {
    return index == 8 || index == 13 || index == 18 || index == 23;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

Uuid Uuid::random() {
    Bytes bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const auto count = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        // getrandom may be interrupted or return fewer bytes than asked, so the loop continues
        // from what is already filled.
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwPosixError(errno);
        }
        filled += static_cast<std::size_t>(count);
    }
    // The high four bits become version 4 (0xAB turns into 0x4B), and the top two bits of byte 8
    // become the variant 10 (0xFF turns into 0xBF).
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::fromString(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    Bytes bytes{};
    std::size_t byteIndex = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isDashPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        // Stays in range: the groups between dashes have even lengths, so the last pair starts at
        // index 34 of 36.
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0 || isDashPosition(i + 1)) {
            return std::nullopt;
        }
        // "4B" gives 4 << 4 | 11 = 0x4B. The 32 digits fill exactly 16 bytes.
        bytes[byteIndex++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return Uuid(bytes);
}

std::string Uuid::toString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Two digits a byte put these dashes at text positions 8, 13, 18 and 23, where fromString
        // expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(digits[bytes_[i] >> 4]);
        text.push_back(digits[bytes_[i] & 0x0f]);
    }
    return text;
}

} // namespace brimvale::platform

std::size_t
std::hash<brimvale::platform::Uuid>::operator()(const brimvale::platform::Uuid& uuid) const noexcept {
    std::size_t value = 14695981039346656037ull;
    for (const auto byte : uuid.bytes()) {
        // Unsigned arithmetic wraps on overflow, and mixing byte by byte makes the order of the
        // bytes count.
        value = (value ^ byte) * 1099511628211ull;
    }
    return value;
}
