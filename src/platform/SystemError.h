#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brimvale::platform {

// Error domains as their texts appear in technical details.
enum class ErrorDomain { posix, cocoa, brimvale };

std::string_view errorDomainName(ErrorDomain domain);

// Codes of the file-layer error domain that the user-facing texts were written for.
namespace cocoa {
inline constexpr int fileNoSuchFile = 4;
inline constexpr int fileReadUnknown = 256;
inline constexpr int fileReadNoPermission = 257;
inline constexpr int fileReadCorruptFile = 259;
inline constexpr int fileReadNoSuchFile = 260;
inline constexpr int fileReadTooLarge = 263;
inline constexpr int fileWriteUnknown = 512;
inline constexpr int fileWriteNoPermission = 513;
inline constexpr int fileWriteOutOfSpace = 640;
inline constexpr int fileWriteVolumeReadOnly = 642;
} // namespace cocoa

// An error of the operating system or the file layer, thrown by platform operations as a value type.
struct SystemError {
    ErrorDomain domain = ErrorDomain::posix;
    int code = 0;
    std::string description;
    std::optional<std::filesystem::path> filePath;
    std::shared_ptr<const SystemError> underlying;

    // errno-based error; the description is the C library's text for the code.
    static SystemError posix(int errnoValue, std::optional<std::filesystem::path> filePath = std::nullopt);
    // A file-layer error of the given code with its standard description.
    static SystemError cocoa(int code, std::optional<std::filesystem::path> filePath = std::nullopt,
                             std::shared_ptr<const SystemError> underlying = nullptr);
};

[[noreturn]] void throwPosixError(int errnoValue, const std::optional<std::filesystem::path>& path = std::nullopt);

// Throws SystemError::posix(errno, path) when result is negative; returns result otherwise.
long checkPosix(long result, const std::optional<std::filesystem::path>& path = std::nullopt);

} // namespace brimvale::platform
