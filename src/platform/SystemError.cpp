/*
 * Builds the error values that platform code throws, each with a domain, a code and a readable
 * description. A posix error takes its text from the C library, a cocoa error from the fixed table
 * here. System call wrappers pass their result through checkPosix, which turns a negative one into
 * a thrown posix error using the errno of that moment.
 */
#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace brimvale::platform {

std::string_view errorDomainName(ErrorDomain domain) {
    switch (domain) {
    case ErrorDomain::posix:
        return "NSPOSIXErrorDomain";
    case ErrorDomain::cocoa:
        return "NSCocoaErrorDomain";
    case ErrorDomain::brimvale:
        return "Brimvale";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new domain lacks a case.
    return "Brimvale";
}

namespace {

// The buffer is local, so threads can describe errors at the same time without sharing storage.
std::string posixDescription(int code) {
    char buffer[256] = {};
    // GNU strerror_r returns the text, which need not be in buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return text ? std::string(text) : "Unknown error " + std::to_string(code);
}

std::string cocoaDescription(int code) {
    switch (code) {
    case cocoa::fileNoSuchFile:
    case cocoa::fileReadNoSuchFile:
        return "The file doesn't exist.";
    case cocoa::fileReadUnknown:
        return "The file couldn't be opened.";
    case cocoa::fileReadNoPermission:
        return "The file couldn't be opened because you don't have permission to view it.";
    case cocoa::fileReadCorruptFile:
        return "The file couldn't be opened because it isn't in the correct format.";
    case cocoa::fileReadTooLarge:
        return "The file couldn't be opened because it is too large.";
    case cocoa::fileWriteUnknown:
        return "The file couldn't be saved.";
    case cocoa::fileWriteNoPermission:
        return "The file couldn't be saved because you don't have permission.";
    case cocoa::fileWriteOutOfSpace:
        return "The file couldn't be saved because there isn't enough space.";
    case cocoa::fileWriteVolumeReadOnly:
        return "The file couldn't be saved because the volume is read only.";
    // A code without a text of its own stays recognisable: 999 gives "The operation couldn't be
    // completed. (error 999)". Give a new code a case above.
    default:
        return "The operation couldn't be completed. (error " + std::to_string(code) + ")";
    }
}

} // namespace

SystemError SystemError::posix(int errnoValue, std::optional<std::filesystem::path> filePath) {
    return {ErrorDomain::posix, errnoValue, posixDescription(errnoValue), std::move(filePath), nullptr};
}

SystemError SystemError::cocoa(int code, std::optional<std::filesystem::path> filePath,
                               std::shared_ptr<const SystemError> underlying) {
    return {ErrorDomain::cocoa, code, cocoaDescription(code), std::move(filePath), std::move(underlying)};
}

void throwPosixError(int errnoValue, const std::optional<std::filesystem::path>& path) {
    throw SystemError::posix(errnoValue, path);
}

long checkPosix(long result, const std::optional<std::filesystem::path>& path) {
    // Must directly follow the failed call, as a later library call may change errno. Zero and
    // positive results, such as a descriptor, pass through.
    if (result < 0) {
        throwPosixError(errno, path);
    }
    return result;
}

} // namespace brimvale::platform
