/*
 * Builds the errors of a copy and turns each into a text, a domain and a code. A CopyError holds
 * in value_ a SystemError, a SecureCopyError made by one of the named factories, or a
 * CopyOperationFailure that wraps another CopyError with the operation and its paths. Catch
 * handlers call fromCurrentException to bring whatever was thrown into this one type, and may then
 * wrap the result with operationFailure.
 */
#include "engine/CopyError.h"

#include "platform/PathText.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

namespace brimvale {

namespace {

std::string bytesText(std::int64_t value) {
    return std::to_string(value);
}

std::string shown(const std::filesystem::path& path) {
    return displayedName(path.native());
}

} // namespace

// The factories fill the fields by position: kind, url, destination, relativePath, expected,
// actual. What a kind does not use stays empty or 0, and description reads only the fields set for
// its kind.
SecureCopyError SecureCopyError::sourceMissing(std::filesystem::path source) {
    return {Kind::sourceMissing, std::move(source), {}, {}, 0, 0};
}
SecureCopyError SecureCopyError::sourceIsNotDirectory(std::filesystem::path source) {
    return {Kind::sourceIsNotDirectory, std::move(source), {}, {}, 0, 0};
}
SecureCopyError SecureCopyError::checksumMismatch(std::string relativePath) {
    return {Kind::checksumMismatch, {}, {}, std::move(relativePath), 0, 0};
}
SecureCopyError SecureCopyError::destinationMissing(std::string relativePath) {
    return {Kind::destinationMissing, {}, {}, std::move(relativePath), 0, 0};
}
SecureCopyError SecureCopyError::destinationTypeMismatch(std::string relativePath) {
    return {Kind::destinationTypeMismatch, {}, {}, std::move(relativePath), 0, 0};
}
SecureCopyError SecureCopyError::fileSizeMismatch(std::string relativePath, std::int64_t expected,
                                                  std::int64_t actual) {
    return {Kind::fileSizeMismatch, {}, {}, std::move(relativePath), expected, actual};
}
SecureCopyError SecureCopyError::destinationInsideSource(std::filesystem::path source,
                                                         std::filesystem::path destination) {
    return {Kind::destinationInsideSource, std::move(source), std::move(destination), {}, 0, 0};
}
SecureCopyError SecureCopyError::sourceInsideDestination(std::filesystem::path source,
                                                         std::filesystem::path destination) {
    return {Kind::sourceInsideDestination, std::move(source), std::move(destination), {}, 0, 0};
}
SecureCopyError SecureCopyError::driveDisconnected(std::filesystem::path volume) {
    return {Kind::driveDisconnected, std::move(volume), {}, {}, 0, 0};
}
SecureCopyError SecureCopyError::sourceChanged(std::string relativePath) {
    return {Kind::sourceChanged, {}, {}, std::move(relativePath), 0, 0};
}
SecureCopyError SecureCopyError::cancelled() {
    return {Kind::cancelled, {}, {}, {}, 0, 0};
}

std::string SecureCopyError::description() const {
    switch (kind) {
    case Kind::sourceMissing:
        return "Source not found: " + shown(url);
    case Kind::sourceIsNotDirectory:
        return "Source is not a folder: " + shown(url);
    case Kind::checksumMismatch:
        return "Checksum mismatch after copy (" + displayedName(relativePath) + ")";
    case Kind::destinationMissing:
        return "Missing destination file/folder after copy (" + displayedName(relativePath) + ")";
    case Kind::destinationTypeMismatch:
        return "Destination item type mismatch (" + displayedName(relativePath) + ")";
    case Kind::fileSizeMismatch:
        return "File size mismatch after copy (" + displayedName(relativePath) + "): expected " +
               bytesText(expected) + " bytes, got " + bytesText(actual) + " bytes";
    case Kind::destinationInsideSource:
        return "Destination folder is inside source folder (would recurse): " + shown(destination) +
               " inside " + shown(url);
    case Kind::sourceInsideDestination:
        return "Source folder is inside the job folder (would recurse): " + shown(url) + " inside " +
               shown(destination);
    case Kind::driveDisconnected:
        return "Required drive disconnected or changed: " + shown(url);
    case Kind::sourceChanged:
        return "Source changed during copy: " + displayedName(relativePath);
    case Kind::cancelled:
        return "Copy stopped by user";
    }
    // Reached only when kind matches none of the cases above.
    return "Copy stopped by user";
}

std::string CopyOperationFailure::description() const {
    // A null underlying error leaves nothing after the colon. If the underlying error is itself an
    // operation failure, its operation and file name appear nested inside this text. The
    // destination is not named.
    std::string text = operation + ": " + (underlying ? underlying->description() : std::string());
    if (source) {
        text += " (" + displayedName(lastPathComponent(*source)) + ")";
    }
    return text;
}

CopyError CopyError::operationFailure(std::string operation, std::optional<std::filesystem::path> source,
                                      std::optional<std::filesystem::path> destination,
                                      CopyError underlying) {
    // The cause sits behind a shared pointer because a CopyError cannot contain another one by
    // value; copies of the failure share the same const object.
    return CopyOperationFailure{std::move(operation), std::move(source), std::move(destination),
                                std::make_shared<const CopyError>(std::move(underlying))};
}

bool CopyError::isCancelled() const {
    const auto* typed = secureCopyError();
    return typed && typed->kind == SecureCopyError::Kind::cancelled;
}

bool CopyError::isDriveDisconnected() const {
    const auto* typed = secureCopyError();
    return typed && typed->kind == SecureCopyError::Kind::driveDisconnected;
}

std::string CopyError::description() const {
    return std::visit(
        [](const auto& error) -> std::string {
            using T = std::decay_t<decltype(error)>;
            // SystemError has description as a data member, the other types as a method. The
            // choice must be made at compile time, since each branch compiles only for its own
            // types.
            if constexpr (std::is_same_v<T, SystemError>) {
                return error.description;
            } else {
                return error.description();
            }
        },
        value_);
}

ErrorDomain CopyError::domain() const {
    if (const auto* system = systemError()) {
        return system->domain;
    }
    return ErrorDomain::brimvale;
}

int CopyError::code() const {
    if (const auto* system = systemError()) {
        return system->code;
    }
    if (const auto* typed = secureCopyError()) {
        // A kind with the value 0 gives code 1, so no kind is reported as 0. The code follows the
        // enumerator's value: reordering the kinds can change the codes.
        return static_cast<int>(typed->kind) + 1;
    }
    // Left for operation failures; a kind whose value reached 99 would share this code.
    return 100;
}

CopyError CopyError::fromCurrentException() {
    try {
        // Rethrows the exception being handled so that the clauses below can sort it by type. Call
        // this only while an exception is being handled: otherwise the bare throw ends the process
        // through std::terminate.
        throw;
    } catch (const CopyError& error) {
        // An error already of this type passes through unchanged, so nested handlers can each
        // convert without adding layers.
        return error;
    } catch (const SystemError& error) {
        return error;
    } catch (const std::bad_alloc&) {
        return SystemError::posix(ENOMEM);
    } catch (const std::filesystem::filesystem_error& error) {
        // This clause must stand before the one for std::system_error, the base class, or the path
        // would be lost. Only the first path is kept, and an empty one becomes nullopt.
        return SystemError::posix(error.code().value(),
                                  error.path1().empty() ? std::nullopt : std::optional(error.path1()));
    } catch (const std::system_error& error) {
        return SystemError::posix(error.code().value());
    } catch (...) {
        // Anything else, even a thrown value that is no std::exception, gets one generic code, and
        // its own text is dropped.
        return SystemError::cocoa(cocoa::fileReadUnknown);
    }
}

} // namespace brimvale
