/*
 * Checks how CopyError describes itself, which domain and code it reports, and how it can be taken
 * apart. An error is either a typed SecureCopyError, a system error with a POSIX or Cocoa code, or
 * a failed operation wrapped around another CopyError. A table compares description() with exact
 * strings, so a change of wording must be made here too. The remaining tests reach the inner parts
 * through operationFailure() and systemError(), and turn caught exceptions of several types into a
 * CopyError.
 */
#include "engine/CopyError.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace brimvale {
namespace {

// One row of the table. The name becomes the suffix of the test name, so it must be unique and
// hold only letters, digits and underscores.
struct DescriptionCase {
    const char* name;
    // The typed cases pass a SecureCopyError here and rely on its implicit conversion to
    // CopyError.
    CopyError error;
    std::string expected;
};

class CopyErrorDescriptionTest : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(CopyErrorDescriptionTest, HasItsExactText) {
    EXPECT_EQ(GetParam().error.description(), GetParam().expected);
}

// Shared by two rows that differ in whether a source is given, so the same inner text is seen with
// and without the file name in brackets.
const auto missingUnderlying = CopyError::cocoa(cocoa::fileReadNoSuchFile);

// A failed operation reads as the operation, a colon, the inner description and, only if it has a
// source, the last name of that path in brackets. In nestedFailures the inner error gives "Copy
// file: Input/output error (b.wav)"; the outer one has no source, so it only puts "Backup: " in
// front. The size 4294967296 is 2^32, which a 32-bit field would cut to 0, and -1 for an
// unreadable size is printed as it is.
INSTANTIATE_TEST_SUITE_P(
    AllCases, CopyErrorDescriptionTest,
    ::testing::Values(
        DescriptionCase{"sourceMissing", SecureCopyError::sourceMissing("/media/card/DCIM"),
                        "Source not found: /media/card/DCIM"},
        DescriptionCase{"sourceIsNotDirectory", SecureCopyError::sourceIsNotDirectory("/media/card/file.mov"),
                        "Source is not a folder: /media/card/file.mov"},
        DescriptionCase{"checksumMismatch", SecureCopyError::checksumMismatch("DCIM/100/A001.MOV"),
                        "Checksum mismatch after copy (DCIM/100/A001.MOV)"},
        DescriptionCase{"destinationMissing", SecureCopyError::destinationMissing("DCIM"),
                        "Missing destination file/folder after copy (DCIM)"},
        DescriptionCase{"destinationTypeMismatch", SecureCopyError::destinationTypeMismatch("DCIM/x"),
                        "Destination item type mismatch (DCIM/x)"},
        DescriptionCase{"fileSizeMismatch", SecureCopyError::fileSizeMismatch("a.mov", 4294967296, 12),
                        "File size mismatch after copy (a.mov): expected 4294967296 bytes, got 12 bytes"},
        DescriptionCase{"fileSizeMismatchUnreadableSize", SecureCopyError::fileSizeMismatch("a.mov", 10, -1),
                        "File size mismatch after copy (a.mov): expected 10 bytes, got -1 bytes"},
        DescriptionCase{
            "destinationInsideSource",
            SecureCopyError::destinationInsideSource("/media/card", "/media/card/backup/JOB"),
            "Destination folder is inside source folder (would recurse): /media/card/backup/JOB inside "
            "/media/card"},
        DescriptionCase{"driveDisconnected", SecureCopyError::driveDisconnected("/media/user/SSD"),
                        "Required drive disconnected or changed: /media/user/SSD"},
        DescriptionCase{"sourceChanged", SecureCopyError::sourceChanged("DCIM/100/A002.MOV"),
                        "Source changed during copy: DCIM/100/A002.MOV"},
        DescriptionCase{"cancelled", SecureCopyError::cancelled(), "Copy stopped by user"},
        DescriptionCase{
            "failureWithSource",
            CopyError::operationFailure("Copy file", std::filesystem::path("/media/card/DCIM/A001.MOV"),
                                        std::filesystem::path("/dest/JOB/DCIM/A001.MOV"), missingUnderlying),
            "Copy file: The file doesn't exist. (A001.MOV)"},
        DescriptionCase{"failureWithoutSourceEndsAfterUnderlyingText",
                        CopyError::operationFailure("Verify file", std::nullopt,
                                                    std::filesystem::path("/dest/x"), missingUnderlying),
                        "Verify file: The file doesn't exist."},
        DescriptionCase{"failureWithFolderSourceWithTrailingSlash",
                        CopyError::operationFailure("Read source folder",
                                                    std::filesystem::path("/media/CARD/"), std::nullopt,
                                                    CopyError::cocoa(cocoa::fileReadUnknown)),
                        "Read source folder: The file couldn't be opened. (CARD)"},
        DescriptionCase{"failureAroundTypedError",
                        CopyError::operationFailure("Copy file", std::filesystem::path("/src/a.mov"),
                                                    std::nullopt, SecureCopyError::sourceChanged("a.mov")),
                        "Copy file: Source changed during copy: a.mov (a.mov)"},
        DescriptionCase{"nestedFailures",
                        CopyError::operationFailure("Backup", std::nullopt, std::nullopt,
                                                    CopyError::operationFailure(
                                                        "Copy file", std::filesystem::path("/src/b.wav"),
                                                        std::nullopt, CopyError::posix(EIO))),
                        "Backup: Copy file: Input/output error (b.wav)"},
        DescriptionCase{"posixError", CopyError::posix(ENOSPC), "No space left on device"}),
    [](const auto& info) { return std::string(info.param.name); });

// Consumers need the parts and not just the text: both full paths stay available, although
// description() shows only the last name of the source.
TEST(CopyErrorTest, FailureKeepsItsPartsForConsumersToUnwrap) {
    const auto error =
        CopyError::operationFailure("Copy file", std::filesystem::path("/src/a"),
                                    std::filesystem::path("/dst/a"), CopyError::posix(ENOENT, "/src/a"));
    const auto* failure = error.operationFailure();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->operation, "Copy file");
    EXPECT_EQ(failure->source, std::filesystem::path("/src/a"));
    EXPECT_EQ(failure->destination, std::filesystem::path("/dst/a"));
    // Checked with ASSERT because the next lines dereference it; an EXPECT would go on and crash
    // the test program.
    ASSERT_NE(failure->underlying, nullptr);
    ASSERT_NE(failure->underlying->systemError(), nullptr);
    EXPECT_EQ(failure->underlying->systemError()->code, ENOENT);
    EXPECT_FALSE(error.isCancelled());
}

// Both queries look at the outermost error only. Code that has wrapped a cancellation must inspect
// the underlying error to recognise it.
TEST(CopyErrorTest, CancelledAndDriveDisconnectedAreRecognisedOnlyUnwrapped) {
    EXPECT_TRUE(CopyError(SecureCopyError::cancelled()).isCancelled());
    EXPECT_TRUE(CopyError(SecureCopyError::driveDisconnected("/media/x")).isDriveDisconnected());
    EXPECT_FALSE(CopyError(SecureCopyError::sourceChanged("x")).isCancelled());
    const auto wrapped =
        CopyError::operationFailure("Copy file", std::nullopt, std::nullopt, SecureCopyError::cancelled());
    EXPECT_FALSE(wrapped.isCancelled());
}

TEST(CopyErrorTest, DomainsAndCodesForTechnicalDetails) {
    const CopyError posix = CopyError::posix(EACCES);
    EXPECT_EQ(posix.domain(), ErrorDomain::posix);
    EXPECT_EQ(posix.code(), EACCES);
    const CopyError file = CopyError::cocoa(cocoa::fileWriteUnknown);
    EXPECT_EQ(file.domain(), ErrorDomain::cocoa);
    EXPECT_EQ(file.code(), 512);
    // The copy initialisation from a SecureCopyError compiles only while that conversion stays
    // implicit.
    const CopyError typed = SecureCopyError::checksumMismatch("x");
    EXPECT_EQ(typed.domain(), ErrorDomain::brimvale);
    // Only the difference between two typed codes is pinned, not their numbers.
    EXPECT_NE(typed.code(), CopyError(SecureCopyError::cancelled()).code());
}

TEST(CopyErrorTest, FromCurrentExceptionKeepsWhatWasThrown) {
    // Runs the thrower and converts whatever it throws. Both return statements must have the same
    // type, since the lambda's return type is deduced from them.
    const auto convert = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            // Has to be called inside the handler, because an exception is current only while it
            // is being handled.
            return CopyError::fromCurrentException();
        }
        // The value returned below is itself a cancellation, so the first check would pass even if
        // nothing were thrown; this line is what makes the test fail then.
        ADD_FAILURE() << "nothing thrown";
        return CopyError(SecureCopyError::cancelled());
    };

    const auto cancelled = convert([] { throw CopyError(SecureCopyError::cancelled()); });
    EXPECT_TRUE(cancelled.isCancelled());

    const auto system = convert([] { throw SystemError::posix(EIO, std::filesystem::path("/x")); });
    ASSERT_NE(system.systemError(), nullptr);
    EXPECT_EQ(system.systemError()->code, EIO);
    EXPECT_EQ(system.systemError()->filePath, std::filesystem::path("/x"));

    // The generic error code for a missing file has the value ENOENT, so the result is expected to
    // carry that number as a system error.
    const auto filesystem = convert([] {
        throw std::filesystem::filesystem_error("x", "/gone",
                                                std::make_error_code(std::errc::no_such_file_or_directory));
    });
    ASSERT_NE(filesystem.systemError(), nullptr);
    EXPECT_EQ(filesystem.systemError()->code, ENOENT);

    // An exception with no error code to keep falls back to the general Cocoa read error.
    const auto other = convert([] { throw std::runtime_error("odd"); });
    EXPECT_EQ(other.domain(), ErrorDomain::cocoa);
    EXPECT_EQ(other.code(), cocoa::fileReadUnknown);
}

} // namespace
} // namespace brimvale
