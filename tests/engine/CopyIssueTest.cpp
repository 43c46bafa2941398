/*
 * Checks how CopyIssue::describe() turns an error and the two folders of a job into the card a
 * user sees: title, explanation, next step, paths and technical details. A table covers the choice
 * of title, next step and paths for system codes, typed errors and wrapped failures. The tests
 * after it cover the explanation and the four detail lines, including the escaping of control
 * characters in names. Texts are compared exactly, so a new wording has to be entered here as
 * well.
 */
#include "engine/CopyIssue.h"

#include "platform/DirectoryHandle.h"

#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace brimvale {
namespace {

// These two folders are what a card shows when the error itself names no path. They need not
// exist, since the tests only describe errors.
const std::filesystem::path jobSource = "/media/u/CARD_A";
const std::filesystem::path jobDestination = "/srv/dest";

// The titles and next steps shared by many rows are kept once, one pair for each group of errors:
// full, access, drive, too large, and generic.
constexpr const char* fullTitle = "Destination is full";
constexpr const char* fullStep =
    "Free space on the destination drive, then use Retry. Keep the original source connected.";
constexpr const char* accessTitle = "Access is blocked";
constexpr const char* accessStep = "Check file manager permissions and whether the destination is locked or "
                                   "read-only. Grant Brimvale access "
                                   "in Settings if required, then retry.";
constexpr const char* driveTitle = "Drive read or write error";
constexpr const char* driveStep = "Check the drive, cable, and connection. Keep the source media and retry "
                                  "after resolving the hardware problem.";
constexpr const char* tooLargeTitle = "File too large for the destination";
constexpr const char* tooLargeStep =
    "Format the destination as exFAT or ext4, or choose another destination, then use Retry.";
// The fallback pair, for errors that belong to no other group, such as ENOENT or a cancellation.
constexpr const char* genericTitle = "Copy could not finish";
constexpr const char* genericStep =
    "Check the source and destination, then use Retry. Matching files will be checked again.";

// Builds a Cocoa error with a POSIX cause beneath it, the shape in which the two codes can point
// to different groups. It carries no path, so its card falls back to the folders of the job.
CopyError cocoaWithUnderlying(int code, int underlyingPosix) {
    return SystemError::cocoa(code, std::nullopt,
                              std::make_shared<const SystemError>(SystemError::posix(underlyingPosix)));
}

// Wraps an error as a failed copy of one file. The source and destination given here must stay
// equal to copiedFile and copiedDestination in classificationCases(), which are the paths the rows
// expect.
CopyError copyFileFailure(CopyError underlying) {
    return CopyError::operationFailure("Copy file", std::filesystem::path("/media/u/CARD_A/DCIM/A001.MOV"),
                                       std::filesystem::path("/srv/dest/JOB/DCIM/A001.MOV"),
                                       std::move(underlying));
}

// One error and the card expected for it. The name ends up in the test name, so it must be unique
// and free of spaces and punctuation other than underscores.
struct ClassificationCase {
    const char* name;
    CopyError error;
    std::string title;
    std::string nextStep;
    // A plain string compared with an optional one: an absent path in the issue equals no string,
    // so each row also requires that the path is set.
    std::string filePath;
    std::string destinationPath;
};

class CopyIssueClassification : public testing::TestWithParam<ClassificationCase> {};

// Each row is described with the same job folders, so a path that differs from them must come from
// the error.
TEST_P(CopyIssueClassification, GivesTitleNextStepAndPaths) {
    const auto& c = GetParam();
    const auto issue = CopyIssue::describe(c.error, jobSource, jobDestination);
    EXPECT_EQ(issue.title, c.title);
    EXPECT_EQ(issue.nextStep, c.nextStep);
    EXPECT_EQ(issue.filePath, c.filePath);
    EXPECT_EQ(issue.destinationPath, c.destinationPath);
}

// The paths follow the error. A typed error with a relative path has it joined to the source:
// "DCIM/A001.MOV" gives "/media/u/CARD_A/DCIM/A001.MOV". A failed operation supplies its own
// source and destination where it has them; ReadSourceFolderIo has no destination and keeps
// "/srv/dest". A system error that carries a path shows that one as the file, without a trailing
// slash, so "/media/u/CARD_A/locked/" ends in "locked".
std::vector<ClassificationCase> classificationCases() {
    const std::string src = jobSource.string();
    const std::string dst = jobDestination.string();
    // Must match the paths in copyFileFailure().
    const std::string copiedFile = "/media/u/CARD_A/DCIM/A001.MOV";
    const std::string copiedDestination = "/srv/dest/JOB/DCIM/A001.MOV";
    // Inside a failed copy, the path of the system error counts only if it is not one of the
    // step's own files. An error on "/srv/dest/JOB/DCIM/A001.MOV", or on its pending name, still
    // shows the source file, while one on the folder "/srv/dest/JOB/DCIM" shows that folder. A
    // wrapped typed error is looked through: WrappedChecksumMismatch takes its title from the
    // inner error and "/srv/backup" from the wrapper. For a lost drive the title uses the last
    // folder name, even if the path ends in a slash, as "BACKUP 2" shows.
    return {
        {"PosixNoSpace", CopyError::posix(ENOSPC), fullTitle, fullStep, src, dst},
        {"PosixQuota", CopyError::posix(EDQUOT), fullTitle, fullStep, src, dst},
        {"CocoaOutOfSpace", CopyError::cocoa(cocoa::fileWriteOutOfSpace), fullTitle, fullStep, src, dst},
        {"CopyFileNoSpace", copyFileFailure(CopyError::posix(ENOSPC)), fullTitle, fullStep, copiedFile,
         copiedDestination},
        // The full group is tried over both errors before the access group.
        {"CocoaNoWritePermissionOverNoSpace", cocoaWithUnderlying(cocoa::fileWriteNoPermission, ENOSPC),
         fullTitle, fullStep, src, dst},
        {"CocoaUnknownOverQuota", cocoaWithUnderlying(cocoa::fileWriteUnknown, EDQUOT), fullTitle, fullStep,
         src, dst},
        {"PosixFileTooBig", CopyError::posix(EFBIG), tooLargeTitle, tooLargeStep, src, dst},
        {"CopyFileTooBig", copyFileFailure(CopyError::posix(EFBIG)), tooLargeTitle, tooLargeStep, copiedFile,
         copiedDestination},
        {"PosixNotPermitted", CopyError::posix(EPERM), accessTitle, accessStep, src, dst},
        {"PosixAccessDenied", CopyError::posix(EACCES), accessTitle, accessStep, src, dst},
        {"PosixReadOnlyFs", CopyError::posix(EROFS), accessTitle, accessStep, src, dst},
        {"CocoaNoReadPermission", CopyError::cocoa(cocoa::fileReadNoPermission), accessTitle, accessStep, src,
         dst},
        {"CocoaNoWritePermission", CopyError::cocoa(cocoa::fileWriteNoPermission), accessTitle, accessStep,
         src, dst},
        {"CocoaReadOnlyVolume", CopyError::cocoa(cocoa::fileWriteVolumeReadOnly), accessTitle, accessStep,
         src, dst},
        {"CocoaUnknownOverAccessDenied", cocoaWithUnderlying(cocoa::fileWriteUnknown, EACCES), accessTitle,
         accessStep, src, dst},
        {"PosixIo", CopyError::posix(EIO), driveTitle, driveStep, src, dst},
        {"PosixNoDeviceOrAddress", CopyError::posix(ENXIO), driveTitle, driveStep, src, dst},
        {"PosixNoDevice", CopyError::posix(ENODEV), driveTitle, driveStep, src, dst},
        {"PosixNoMedium", CopyError::posix(ENOMEDIUM), driveTitle, driveStep, src, dst},
        {"PosixNotConnected", CopyError::posix(ENOTCONN), driveTitle, driveStep, src, dst},
        {"PosixStaleHandle", CopyError::posix(ESTALE), driveTitle, driveStep, src, dst},
        {"PosixTimedOut", CopyError::posix(ETIMEDOUT), driveTitle, driveStep, src, dst},
        // The daemon of a FUSE drive has died.
        {"PosixConnectionAborted", CopyError::posix(ECONNABORTED), driveTitle, driveStep, src, dst},
        {"CopyFileConnectionAborted",
         copyFileFailure(CopyError::posix(ECONNABORTED, std::filesystem::path(copiedFile))), driveTitle,
         driveStep, copiedFile, copiedDestination},
        // A step that failed on one of its own two files: File is the source file, Destination the
        // destination file, as for every copy step.
        {"CopyFileDestinationAccessDenied",
         copyFileFailure(CopyError::posix(EACCES, std::filesystem::path(copiedDestination))), accessTitle,
         accessStep, copiedFile, copiedDestination},
        {"CopyFileDestinationFull",
         copyFileFailure(CopyError::posix(ENOSPC, std::filesystem::path(copiedDestination))), fullTitle,
         fullStep, copiedFile, copiedDestination},
        {"CopyFileDestinationQuotaOnItsTemporaryName",
         copyFileFailure(CopyError::posix(
             EDQUOT, std::filesystem::path("/srv/dest/JOB/DCIM/" + platform::pendingFileName("A001.MOV")))),
         fullTitle, fullStep, copiedFile, copiedDestination},
        // A read-only destination folder: the card names the item that could not be written.
        {"CopyFileDestinationFolderAccessDenied",
         copyFileFailure(CopyError::posix(EACCES, std::filesystem::path("/srv/dest/JOB/DCIM"))), accessTitle,
         accessStep, "/srv/dest/JOB/DCIM", copiedDestination},
        {"CopyFileSourceAccessDenied",
         copyFileFailure(CopyError::posix(EACCES, std::filesystem::path(copiedFile))), accessTitle,
         accessStep, copiedFile, copiedDestination},
        {"ReadSourceFolderIo",
         CopyError::operationFailure("Read source folder", std::filesystem::path("/media/u/CARD_A/DCIM"),
                                     std::nullopt, CopyError::posix(EIO)),
         driveTitle, driveStep, "/media/u/CARD_A/DCIM", dst},
        // No Cocoa code belongs to the drive group.
        {"CocoaUnknownRead", CopyError::cocoa(cocoa::fileReadUnknown), genericTitle, genericStep, src, dst},
        {"PosixNoSuchFile", CopyError::posix(ENOENT), genericTitle, genericStep, src, dst},
        {"PosixNoSuchFileWithPath", CopyError::posix(ENOENT, std::filesystem::path("/srv/dest/JOB/x")),
         genericTitle, genericStep, "/srv/dest/JOB/x", dst},
        {"CocoaNoPermissionWithPath",
         CopyError::cocoa(cocoa::fileReadNoPermission, std::filesystem::path("/media/u/CARD_A/locked/")),
         accessTitle, accessStep, "/media/u/CARD_A/locked", dst},
        {"SourceMissing", SecureCopyError::sourceMissing(jobSource), "Source is unavailable",
         "Reconnect the source or restore its original folder location, then use Retry.", src, dst},
        {"ChecksumMismatch", SecureCopyError::checksumMismatch("DCIM/A001.MOV"), "Checksum mismatch",
         "Keep the original media. Check the destination drive and cable, then retry with checksum "
         "verification "
         "enabled.",
         src + "/DCIM/A001.MOV", dst},
        {"FileSizeMismatch", SecureCopyError::fileSizeMismatch("DCIM/A002.MOV", 10, -1), "File size mismatch",
         "Check that the source is not being edited, then retry. Keep the original media until the copy "
         "passes "
         "verification.",
         src + "/DCIM/A002.MOV", dst},
        {"DestinationInsideSource",
         SecureCopyError::destinationInsideSource(jobSource, std::filesystem::path("/media/u/CARD_A/JOB")),
         "Destination is inside the source",
         "Remove this task and choose a destination outside the source folder.", src, dst},
        {"SourceInsideDestination",
         SecureCopyError::sourceInsideDestination(jobSource, std::filesystem::path("/media/u")),
         "Source is inside the destination",
         "Remove this task and choose a source outside the job folder, or another destination.", src, dst},
        // Control characters of a name never reach a card raw.
        {"SourceChangedControlCharacters", SecureCopyError::sourceChanged("Icon\r/a\nb\x1b"),
         "Source changed during copy",
         "Close the app or recording process writing to the source, then use Retry.",
         src + "/Icon\\r/a\\nb\\x1B", dst},
        {"DriveDisconnected", SecureCopyError::driveDisconnected(std::filesystem::path("/media/u/CARD_A")),
         "Waiting for CARD_A",
         "Reconnect the original drive at the same mount location, then choose Resume Copy. A different "
         "drive "
         "with the same name will not be accepted.",
         src, dst},
        {"DriveDisconnectedTrailingSlash",
         SecureCopyError::driveDisconnected(std::filesystem::path("/run/media/u/BACKUP 2/")),
         "Waiting for BACKUP 2",
         "Reconnect the original drive at the same mount location, then choose Resume Copy. A different "
         "drive "
         "with the same name will not be accepted.",
         src, dst},
        {"SourceChanged", SecureCopyError::sourceChanged("AUDIO/take 1.wav"), "Source changed during copy",
         "Close the app or recording process writing to the source, then use Retry.",
         src + "/AUDIO/take 1.wav", dst},
        {"Cancelled", SecureCopyError::cancelled(), genericTitle, genericStep, src, dst},
        {"SourceIsNotDirectory", SecureCopyError::sourceIsNotDirectory(jobSource), genericTitle, genericStep,
         src, dst},
        {"DestinationMissing", SecureCopyError::destinationMissing("a/b"), genericTitle, genericStep, src,
         dst},
        {"DestinationTypeMismatch", SecureCopyError::destinationTypeMismatch("a/b"), genericTitle,
         genericStep, src, dst},
        // The job runner wraps a destination's typed failure; the card still comes from the typed case.
        {"WrappedChecksumMismatch",
         CopyError::operationFailure("Copy to backup", jobSource, std::filesystem::path("/srv/backup"),
                                     SecureCopyError::checksumMismatch("C/1.MOV")),
         "Checksum mismatch",
         "Keep the original media. Check the destination drive and cable, then retry with checksum "
         "verification "
         "enabled.",
         src + "/C/1.MOV", "/srv/backup"},
        {"WrappedNoSpaceFromBackup",
         CopyError::operationFailure("Copy to backup", jobSource, std::filesystem::path("/srv/backup"),
                                     CopyError::posix(ENOSPC)),
         fullTitle, fullStep, src, "/srv/backup"},
    };
}

INSTANTIATE_TEST_SUITE_P(Errors, CopyIssueClassification, testing::ValuesIn(classificationCases()),
                         [](const testing::TestParamInfo<ClassificationCase>& info) {
                             return info.param.name;
                         });

// The explanation gives only the inner cause, while the first detail line gives the whole failure
// with its operation and file name. The number is that of the inner POSIX error, 28 for ENOSPC on
// Linux. The source line keeps the job's folder, but the destination line takes the file of the
// failed step.
TEST(CopyIssueDetails, CopyFileFailureOverNoSpaceShowsFailureAndPosixCode) {
    const auto error = copyFileFailure(CopyError::posix(ENOSPC));
    const auto issue = CopyIssue::describe(error, jobSource, jobDestination);
    EXPECT_EQ(issue.explanation, "No space left on device");
    EXPECT_EQ(issue.technicalDetails,
              TextLines({"Copy file: No space left on device (A001.MOV)", "NSPOSIXErrorDomain (28)",
                         "Source: /media/u/CARD_A", "Destination: /srv/dest/JOB/DCIM/A001.MOV"}));
}

// The same error as in the table row where the underlying ENOSPC decides the title. The
// explanation and details stay with the outer error: its text and code 513, not 28.
TEST(CopyIssueDetails, CocoaErrorShowsItsOwnDomainAndCode) {
    const auto issue = CopyIssue::describe(cocoaWithUnderlying(cocoa::fileWriteNoPermission, ENOSPC),
                                           jobSource, jobDestination);
    EXPECT_EQ(issue.explanation, "The file couldn't be saved because you don't have permission.");
    EXPECT_EQ(issue.technicalDetails,
              TextLines({"The file couldn't be saved because you don't have permission.",
                         "NSCocoaErrorDomain (513)", "Source: /media/u/CARD_A", "Destination: /srv/dest"}));
}

// Some typed errors have a sentence of their own for the card, different from description(). A
// cancellation and a missing source reuse the description. EFBIG is a system error, yet it too
// gets its own sentence, because the file system's limit is what the user has to know.
TEST(CopyIssueDetails, TypedErrorsExplainInTheirOwnWords) {
    struct Case {
        CopyError error;
        std::string explanation;
    };
    const std::vector<Case> cases = {
        {SecureCopyError::checksumMismatch("DCIM/A001.MOV"),
         "The destination does not match the source: DCIM/A001.MOV."},
        {SecureCopyError::fileSizeMismatch("DCIM/A002.MOV", 4096, -1),
         "DCIM/A002.MOV: expected 4096 bytes, found -1 bytes."},
        {SecureCopyError::sourceChanged("AUDIO/take 1.wav"),
         "AUDIO/take 1.wav changed or disappeared while it was being copied."},
        {SecureCopyError::driveDisconnected("/media/u/CARD_A"),
         "A required drive is disconnected or its identity has changed."},
        {SecureCopyError::cancelled(), "Copy stopped by user"},
        {SecureCopyError::sourceMissing(jobSource), "Source not found: /media/u/CARD_A"},
        {CopyError::posix(EFBIG), "The destination's file system cannot hold a file this large (for example, "
                                  "FAT32 allows at most 4 GB per file)."},
    };
    for (const auto& c : cases) {
        // On failure the description is printed, since the rows have no names.
        EXPECT_EQ(CopyIssue::describe(c.error, jobSource, jobDestination).explanation, c.explanation)
            << c.error.description();
    }
}

// A raw line break in a file name could break a card into extra lines or hide part of a text, so
// no field may contain one. The errors cover relative names, full paths in both the wrapper and
// the system error, and a folder name in the middle of a path.
TEST(CopyIssueDetails, ControlCharactersOfNamesAreShownEscapedInEveryText) {
    const std::vector<CopyError> errors = {
        SecureCopyError::fileSizeMismatch("Icon\r", 2, 1),
        SecureCopyError::checksumMismatch("Icon\r"),
        SecureCopyError::sourceChanged("Icon\r"),
        CopyError::operationFailure("Copy file", jobSource / "Icon\r", jobDestination / "JOB/Icon\r",
                                    CopyError::posix(EIO, jobSource / "Icon\r")),
        SecureCopyError::destinationInsideSource(jobSource / "a\nb", jobSource / "a\nb/JOB"),
    };
    for (const CopyError& error : errors) {
        const CopyIssue issue = CopyIssue::describe(error, jobSource, jobDestination);
        // Both paths are dereferenced without a check, which relies on describe() setting them for
        // each error in the list.
        std::vector<std::string> texts = {issue.title, issue.explanation, issue.nextStep, *issue.filePath,
                                          *issue.destinationPath};
        // The begin and end iterators come from separate calls, so lines() has to refer to the
        // same container both times.
        texts.insert(texts.end(), issue.technicalDetails.lines().begin(),
                     issue.technicalDetails.lines().end());
        for (const std::string& text : texts) {
            EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
        }
        // A name with a line break must not add a line to the four: description, domain with code,
        // source, destination.
        EXPECT_EQ(issue.technicalDetails.lines().size(), 4u) << issue.technicalDetails;
    }
}

// The job's destination is passed with a trailing slash here, and both the detail line and
// destinationPath must come out without it.
TEST(CopyIssueDetails, TypedErrorShowsBrimvaleDomainOnSecondLine) {
    const auto issue = CopyIssue::describe(SecureCopyError::sourceChanged("A/B.MOV"), jobSource,
                                           jobDestination.string() + "/");
    // The code is read from an equal error and not written as a number, so renumbering the typed
    // errors does not break this test.
    const auto error = CopyError(SecureCopyError::sourceChanged("A/B.MOV"));
    EXPECT_EQ(issue.technicalDetails, TextLines({"Source changed during copy: A/B.MOV",
                                                 "Brimvale (" + std::to_string(error.code()) + ")",
                                                 "Source: /media/u/CARD_A", "Destination: /srv/dest"}));
    EXPECT_EQ(issue.destinationPath, "/srv/dest");
}

// The domain is still the Cocoa one; it is the code 9999 that no group claims. The card then keeps
// the error's own description as its explanation, and the code stays visible in the details.
TEST(CopyIssueDetails, UnknownDomainErrorGetsGenericCardWithItsCode) {
    SystemError odd = SystemError::cocoa(9999);
    const auto issue = CopyIssue::describe(odd, jobSource, jobDestination);
    EXPECT_EQ(issue.title, genericTitle);
    EXPECT_EQ(issue.explanation, odd.description);
    // Leaves out the first line, so only the code and the two paths are pinned. Stepping past
    // begin() needs at least one line to be there.
    const std::vector<std::string> below(issue.technicalDetails.lines().begin() + 1,
                                         issue.technicalDetails.lines().end());
    EXPECT_EQ(below, (std::vector<std::string>{"NSCocoaErrorDomain (9999)", "Source: /media/u/CARD_A",
                                               "Destination: /srv/dest"}));
}

// Takes one error of each shape: plain POSIX, typed, wrapped and Cocoa. The number of lines must
// not depend on the shape or on whether the error names a path.
TEST(CopyIssueDetails, DetailsHaveFourNonEmptyLines) {
    const std::vector<CopyError> errors = {CopyError::posix(EIO), SecureCopyError::cancelled(),
                                           copyFileFailure(CopyError::posix(EACCES)),
                                           CopyError::cocoa(cocoa::fileWriteOutOfSpace)};
    for (const auto& error : errors) {
        // Kept by value because the issue is a temporary that is gone after this statement, while
        // the lines are read below.
        const auto details = CopyIssue::describe(error, jobSource, jobDestination).technicalDetails;
        ASSERT_EQ(details.lines().size(), 4u) << details;
        for (const std::string& line : details.lines()) {
            EXPECT_FALSE(line.empty()) << details;
        }
    }
}

} // namespace
} // namespace brimvale
