/*
 * Turns a copy error into the texts of an issue card. describe first looks through an operation
 * failure to the error beneath it, then picks the card: the engine's own errors by their kind,
 * platform errors by the first matching group of a table, and the rest by a general card. The
 * paths shown come from the failed step where it names them, and otherwise from the error or from
 * the job's own source and destination.
 */
#include "engine/CopyIssue.h"

#include "platform/DirectoryHandle.h"
#include "platform/DisplayedText.h"
#include "platform/PathText.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace brimvale {

namespace {

constexpr std::string_view genericTitle = "Copy could not finish";
constexpr std::string_view genericNextStep =
    "Check the source and destination, then use Retry. Matching files will be checked again.";

// One group of platform errors that share a card. Groups are tried in table order, each against every
// error to inspect, so a full destination wins over the permission error that wraps it.
struct ErrorGroup {
    std::string_view title;
    // Empty: the error's own description.
    std::string_view explanation;
    std::string_view nextStep;
    // An initializer_list only refers to its elements. Here they live as long as the table,
    // because the table is initialised directly with braces; a group filled from a list local to a
    // function would be left with dangling codes.
    std::initializer_list<int> posixCodes;
    std::initializer_list<int> cocoaCodes;
};

const std::array<ErrorGroup, 4> errorGroups{{
    {"Destination is full",
     {},
     "Free space on the destination drive, then use Retry. Keep the original source connected.",
     {ENOSPC, EDQUOT},
     {cocoa::fileWriteOutOfSpace}},
    {"File too large for the destination",
     // The FAT32 limit is the usual cause, and nothing in the error says so.
     "The destination's file system cannot hold a file this large (for example, FAT32 allows at most 4 GB "
     "per file).",
     "Format the destination as exFAT or ext4, or choose another destination, then use Retry.",
     {EFBIG},
     {}},
    {"Access is blocked",
     {},
     "Check file manager permissions and whether the destination is locked or read-only. Grant Brimvale "
     "access in Settings if required, then retry.",
     {EPERM, EACCES, EROFS},
     {cocoa::fileReadNoPermission, cocoa::fileWriteNoPermission, cocoa::fileWriteVolumeReadOnly}},
    {"Drive read or write error",
     {},
     "Check the drive, cable, and connection. Keep the source media and retry after resolving the hardware "
     "problem.",
     // ECONNABORTED: the daemon of a FUSE drive has gone.
     {EIO, ENXIO, ENODEV, ENOMEDIUM, ENOTCONN, ECONNABORTED, ESTALE, ETIMEDOUT},
     {}},
}};

bool contains(std::initializer_list<int> codes, int code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool matches(const ErrorGroup& group, const SystemError& error) {
    // Codes are compared only within their own domain, since the same number can stand for
    // different errors in two domains. An error in the engine's domain belongs to no group.
    switch (error.domain) {
    case ErrorDomain::posix:
        return contains(group.posixCodes, error.code);
    case ErrorDomain::cocoa:
        return contains(group.cocoaCodes, error.code);
    case ErrorDomain::brimvale:
        return false;
    }
    return false;
}

// A path as text without trailing slashes (the root stays "/").
std::string pathText(const std::filesystem::path& path) {
    std::string text = path.string();
    // The size test keeps the last character, so "/media/card//" becomes "/media/card" and "//"
    // becomes "/" instead of an empty text.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return displayedName(text);
}

std::string appendRelative(const std::filesystem::path& base, const std::string& relativePath) {
    std::string text = pathText(base);
    if (relativePath.empty()) {
        return text;
    }
    // A base of "/" keeps its slash in pathText, so another one is added only where it is lacking:
    // "/" with "a.mov" gives "/a.mov", and "/card" gives "/card/a.mov".
    if (text.empty() || text.back() != '/') {
        text += '/';
    }
    return text + displayedName(relativePath);
}

struct Card {
    std::string title;
    std::string explanation;
    std::string nextStep;
    // Set when the error names a file by its relative path. describe then shows that file below
    // the job's source root, in place of the path it had chosen before.
    bool fileUnderSource = false;
};

// One of the two files of a copy step: its source, its destination or the destination's file under its
// temporary name.
bool isFileOfCopyStep(const std::filesystem::path& item, const std::filesystem::path& source,
                      const std::filesystem::path& destination) {
    // The paths are compared as written, without asking the file system, so two spellings of one
    // file through a link count as different. A pending name is accepted only in the destination's
    // own folder; the same name elsewhere is treated as another item.
    return item == source || item == destination ||
           (item.parent_path() == destination.parent_path() &&
            platform::isPendingFileName(item.filename().native()));
}

Card cardFor(const SecureCopyError& error, const std::string& defaultExplanation) {
    using Kind = SecureCopyError::Kind;
    switch (error.kind) {
    case Kind::sourceMissing:
        return {"Source is unavailable", defaultExplanation,
                "Reconnect the source or restore its original folder location, then use Retry."};
    case Kind::checksumMismatch:
        return {"Checksum mismatch",
                "The destination does not match the source: " + displayedName(error.relativePath) + ".",
                "Keep the original media. Check the destination drive and cable, then retry with checksum "
                "verification enabled.",
                true};
    case Kind::fileSizeMismatch:
        return {
            "File size mismatch",
            displayedName(error.relativePath) + ": expected " + std::to_string(error.expected) +
                " bytes, found " + std::to_string(error.actual) + " bytes.",
            "Check that the source is not being edited, then retry. Keep the original media until the copy "
            "passes verification.",
            true};
    case Kind::destinationInsideSource:
        return {"Destination is inside the source", defaultExplanation,
                "Remove this task and choose a destination outside the source folder."};
    case Kind::sourceInsideDestination:
        return {"Source is inside the destination", defaultExplanation,
                "Remove this task and choose a source outside the job folder, or another destination."};
    case Kind::driveDisconnected:
        return {
            "Waiting for " + displayedLastPathComponent(error.url),
            "A required drive is disconnected or its identity has changed.",
            "Reconnect the original drive at the same mount location, then choose Resume Copy. A different "
            "drive with the same name will not be accepted."};
    case Kind::sourceChanged:
        return {"Source changed during copy",
                displayedName(error.relativePath) + " changed or disappeared while it was being copied.",
                "Close the app or recording process writing to the source, then use Retry.", true};
    // These kinds have no advice of their own and leave the switch for the general card, which
    // still explains them with the error's own description.
    case Kind::sourceIsNotDirectory:
    case Kind::destinationMissing:
    case Kind::destinationTypeMismatch:
    case Kind::cancelled:
        break;
    }
    return {std::string(genericTitle), defaultExplanation, std::string(genericNextStep)};
}

Card cardFor(const CopyError& classified, const std::string& defaultExplanation) {
    std::vector<const SystemError*> inspected;
    // Only the error and the one directly beneath it are examined, not a deeper chain. If the
    // classified error is itself an operation failure, the list stays empty, no group can match
    // and the general card is used.
    if (const auto* system = classified.systemError()) {
        inspected.push_back(system);
        if (system->underlying) {
            inspected.push_back(system->underlying.get());
        }
    }
    for (const auto& group : errorGroups) {
        const bool hit = std::any_of(inspected.begin(), inspected.end(),
                                     [&](const SystemError* error) { return matches(group, *error); });
        if (hit) {
            // The explanation falls back to the description of the classified error, even when the
            // group was matched by the error beneath it.
            return {std::string(group.title),
                    group.explanation.empty() ? defaultExplanation : std::string(group.explanation),
                    std::string(group.nextStep)};
        }
    }
    return {std::string(genericTitle), defaultExplanation, std::string(genericNextStep)};
}

} // namespace

CopyIssue CopyIssue::describe(const CopyError& error, const std::filesystem::path& source,
                              const std::filesystem::path& destination) {
    const CopyOperationFailure* failure = error.operationFailure();
    // Only one wrapper is taken off. A failure without an underlying error is classified as it
    // stands, and so is a second operation failure found inside the first.
    const CopyError& classified = (failure && failure->underlying) ? *failure->underlying : error;

    std::string filePath;
    const SystemError* classifiedSystem = classified.systemError();
    // The path is chosen in this order: an item that is neither file of the step, the step's
    // source, the path in the platform error, the job's source. A write that fails on the
    // destination file therefore still shows the source file, while one that fails on the
    // destination's parent folder shows that folder.
    if (failure && failure->source && failure->destination && classifiedSystem &&
        classifiedSystem->filePath &&
        !isFileOfCopyStep(*classifiedSystem->filePath, *failure->source, *failure->destination)) {
        // The step failed on another item than its two files (a read-only folder, say): name that item.
        filePath = pathText(*classifiedSystem->filePath);
    } else if (failure && failure->source) {
        filePath = pathText(*failure->source);
    } else if (const auto* system = classifiedSystem; system && system->filePath) {
        filePath = pathText(*system->filePath);
    } else {
        filePath = pathText(source);
    }
    const std::string destinationPath =
        (failure && failure->destination) ? pathText(*failure->destination) : pathText(destination);

    // Taken from the inner error, so the card explains the cause; the description of the whole
    // failure goes into the technical details.
    const std::string defaultExplanation = classified.description();
    Card card;
    if (const auto* typed = classified.secureCopyError()) {
        card = cardFor(*typed, defaultExplanation);
        // With the source "/card" and the relative path "DCIM/a.mov", the card shows
        // "/card/DCIM/a.mov", whatever path was chosen above.
        if (card.fileUnderSource) {
            filePath = appendRelative(source, typed->relativePath);
        }
    } else {
        card = cardFor(classified, defaultExplanation);
    }

    CopyIssue issue;
    issue.title = std::move(card.title);
    issue.explanation = std::move(card.explanation);
    issue.nextStep = std::move(card.nextStep);
    issue.filePath = std::move(filePath);
    issue.destinationPath = destinationPath;
    // The source line gives the job's root even when filePath names a single file. The destination
    // line repeats destinationPath, which can be the step's own destination.
    issue.technicalDetails = {error.description(),
                              std::string(errorDomainName(classified.domain())) + " (" +
                                  std::to_string(classified.code()) + ")",
                              "Source: " + pathText(source), "Destination: " + destinationPath};
    return issue;
}

} // namespace brimvale
