#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brimvale::platform {

// A 128-bit identifier. Default-constructed it is the nil UUID; random() makes a new version-4 one.
class Uuid final {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    Uuid() = default;
    explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    static Uuid random();
    // Accepts the 8-4-4-4-12 hexadecimal form in either letter case.
    static std::optional<Uuid> fromString(std::string_view text);

    // Upper-case 8-4-4-4-12 form.
    std::string toString() const;
    const Bytes& bytes() const { return bytes_; }

    bool operator==(const Uuid&) const = default;

private:
    Bytes bytes_{};
};

} // namespace brimvale::platform

template <> struct std::hash<brimvale::platform::Uuid> {
    std::size_t operator()(const brimvale::platform::Uuid& uuid) const noexcept;
};
