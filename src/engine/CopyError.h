#pragma once

#include "platform/SystemError.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brimvale {

using platform::ErrorDomain;
using platform::SystemError;
namespace cocoa = platform::cocoa;

class CopyError;

// The engine's own typed failures.
struct SecureCopyError {
    enum class Kind {
        sourceMissing,
        sourceIsNotDirectory,
        checksumMismatch,
        destinationMissing,
        destinationTypeMismatch,
        fileSizeMismatch,
        destinationInsideSource,
        driveDisconnected,
        sourceChanged,
        cancelled,
        // Last, so the codes of the kinds above stay as they were.
        sourceInsideDestination,
    };

    Kind kind = Kind::cancelled;
    // sourceMissing, sourceIsNotDirectory: the source; destinationInsideSource,
    // sourceInsideDestination: the source; driveDisconnected: the volume.
    std::filesystem::path url;
    // destinationInsideSource, sourceInsideDestination: the job folder.
    std::filesystem::path destination;
    // checksumMismatch, destinationMissing, destinationTypeMismatch, fileSizeMismatch, sourceChanged.
    std::string relativePath;
    std::int64_t expected = 0;
    std::int64_t actual = 0;

    static SecureCopyError sourceMissing(std::filesystem::path source);
    static SecureCopyError sourceIsNotDirectory(std::filesystem::path source);
    static SecureCopyError checksumMismatch(std::string relativePath);
    static SecureCopyError destinationMissing(std::string relativePath);
    static SecureCopyError destinationTypeMismatch(std::string relativePath);
    static SecureCopyError fileSizeMismatch(std::string relativePath, std::int64_t expected,
                                            std::int64_t actual);
    static SecureCopyError destinationInsideSource(std::filesystem::path source,
                                                   std::filesystem::path destination);
    static SecureCopyError sourceInsideDestination(std::filesystem::path source,
                                                   std::filesystem::path destination);
    static SecureCopyError driveDisconnected(std::filesystem::path volume);
    static SecureCopyError sourceChanged(std::string relativePath);
    static SecureCopyError cancelled();

    std::string description() const;
    bool operator==(const SecureCopyError&) const = default;
};

// A failed file operation ("Copy file", "Verify file", "Read source folder", ...).
struct CopyOperationFailure {
    std::string operation;
    std::optional<std::filesystem::path> source;
    std::optional<std::filesystem::path> destination;
    std::shared_ptr<const CopyError> underlying;

    std::string description() const;
};

// Any failure of a copy run, as a value. Inside one thread the engine throws it; at a thread's edge it
// travels as a value.
class CopyError final {
public:
    using Variant = std::variant<SystemError, SecureCopyError, CopyOperationFailure>;

    CopyError(SystemError error) : value_(std::move(error)) {}
    CopyError(SecureCopyError error) : value_(std::move(error)) {}
    CopyError(CopyOperationFailure failure) : value_(std::move(failure)) {}

    static CopyError posix(int errnoValue, std::optional<std::filesystem::path> filePath = std::nullopt) {
        return SystemError::posix(errnoValue, std::move(filePath));
    }
    static CopyError cocoa(int code, std::optional<std::filesystem::path> filePath = std::nullopt,
                           std::shared_ptr<const SystemError> underlying = nullptr) {
        return SystemError::cocoa(code, std::move(filePath), std::move(underlying));
    }
    static CopyError operationFailure(std::string operation, std::optional<std::filesystem::path> source,
                                      std::optional<std::filesystem::path> destination, CopyError underlying);
    // The error in flight inside a catch block: a CopyError, a platform SystemError, or anything else
    // (reported as an unknown file-layer error) so no exception needs to leave a thread.
    static CopyError fromCurrentException();

    const Variant& value() const { return value_; }
    const SystemError* systemError() const { return std::get_if<SystemError>(&value_); }
    const SecureCopyError* secureCopyError() const { return std::get_if<SecureCopyError>(&value_); }
    const CopyOperationFailure* operationFailure() const {
        return std::get_if<CopyOperationFailure>(&value_);
    }

    bool isCancelled() const;
    bool isDriveDisconnected() const;

    // The user-visible text of the error.
    std::string description() const;
    // Domain and code as shown in technical details. The engine's own errors use the "Brimvale" domain.
    ErrorDomain domain() const;
    int code() const;

private:
    Variant value_;
};

// Result of an operation that fails with a CopyError instead of throwing; used where a value crosses a
// thread.
template <class T> class CopyOutcome final {
public:
    CopyOutcome(T value) : value_(std::move(value)) {}
    CopyOutcome(CopyError error) : value_(std::move(error)) {}

    bool hasValue() const { return std::holds_alternative<T>(value_); }
    explicit operator bool() const { return hasValue(); }
    const T& value() const { return std::get<T>(value_); }
    T& value() { return std::get<T>(value_); }
    const CopyError& error() const { return std::get<CopyError>(value_); }

private:
    std::variant<T, CopyError> value_;
};

} // namespace brimvale
