/*
 * Builds the plain-text report of a copy run and writes files into a job folder so that they
 * appear under their final name only when complete. writeCopyReport composes the text with
 * copyReportText, which draws on the formatting helpers, and passes it to writeJobFolderFile. That
 * function writes to a pending file, flushes it and commits it, in that order. A failed write or
 * flush throws before the commit.
 */
#include "engine/TextReportWriter.h"

#include "platform/ByteCountFormatter.h"
#include "platform/DriveClaim.h"
#include "platform/Interrupted.h"
#include "platform/PathText.h"
#include "platform/SystemError.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <unistd.h>

namespace brimvale {

namespace {

// Trailing slashes go, but a lone "/" stays: "/media/card//" becomes "/media/card", while "//"
// becomes "/".
std::string pathText(const std::filesystem::path& path) {
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return displayedName(text);
}

// "/media/card/" gives "card". The root has nothing after its slash, so "/" is kept as it is.
std::string lastComponent(const std::filesystem::path& path) {
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    const auto slash = text.rfind('/');
    return displayedName(slash == std::string::npos || text == "/" ? text : text.substr(slash + 1));
}

void writeAll(int fd, std::string_view text, const std::filesystem::path& path) {
    while (!text.empty()) {
        // write may accept only part: of 10000 bytes with 4096 written, the last 5904 go into the
        // next round. EINTR means nothing was written, so the same text is tried again.
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            platform::throwPosixError(errno, path);
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

// Local time zone, 24-hour clock, fields zero-padded, whatever the user's locale.
std::string reportTimeText(std::chrono::system_clock::time_point time) {
    // Rounds down rather than toward zero, so times before the epoch also fall in the right
    // second.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const std::time_t value = static_cast<std::time_t>(seconds.time_since_epoch().count());
    std::tm local{};
    if (!localtime_r(&value, &local)) {
        return "";
    }
    char buffer[64];
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 0 print as 2025-01.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return buffer;
}

// Two decimals with a point, independent of the process locale (Qt sets it from the environment).
std::string twoDecimals(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return std::string(buffer, result.ptr);
}

std::int64_t averageBytesPerSecond(std::int64_t totalBytes, double seconds) {
    // The negated comparison catches NaN along with zero and negative durations, which can occur
    // when the clock is set back during a run.
    if (!(seconds > 0)) {
        return 0;
    }
    const double speed = static_cast<double>(totalBytes) / seconds;
    // The largest int64 becomes 2^63 as a double, one more than fits, so equality must be caught
    // too before llround.
    if (speed >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return std::llround(speed);
}

std::string copyReportText(const ReportMeta& meta, const std::filesystem::path& reportURL,
                           const std::vector<std::string>& sampleFiles,
                           const std::vector<std::string>& skippedMissingFiles) {
    const std::string modeName(displayName(meta.checksumMode));
    const bool verified =
        meta.verificationPerformed && meta.checksumMode != ChecksumMode::none && meta.sourceChanges.empty();
    std::string status;
    // Changes in the source outrank everything: even a run whose checksums were verified is then
    // reported for review. Without changes, a run that had no verification or used mode none is
    // only called copied.
    if (!meta.sourceChanges.empty()) {
        status = "REVIEW REQUIRED (Source changed)";
    } else if (verified) {
        status = "VERIFIED (" + modeName + ")";
    } else {
        status = "COPIED (Name/size checked)";
    }
    const double duration = std::chrono::duration<double>(meta.finishedAt - meta.startedAt).count();

    std::string text = "Brimvale Copy Report\n===================\n\n";
    text += "Status: " + status;
    text += "\nChecksum Mode: " + modeName;
    text += "\nStart: " + reportTimeText(meta.startedAt);
    text += "\nEnd: " + reportTimeText(meta.finishedAt);
    text += "\nDuration Seconds: " + twoDecimals(duration);
    text +=
        "\nAverage Speed: " + platform::formatByteCount(averageBytesPerSecond(meta.totalBytes, duration)) +
        "/s";
    text += "\n\nSource: " + pathText(meta.sourceRoot);
    text += "\nDestination: " + pathText(meta.destinationFolder);
    text += "\n\nFile Count: " + std::to_string(meta.verifiedFileCount);
    text += "\nTotal Bytes: " + std::to_string(meta.totalBytes);
    text += "\nTotal Size: " + platform::formatByteCount(meta.totalBytes);
    text += "\nManifest: " +
            (meta.manifestURL ? lastComponent(*meta.manifestURL) : std::string("(not generated)"));
    text += "\nReport File: " + lastComponent(reportURL);
    // The names are printed only when the count is above zero. Count and names arrive separately,
    // so the caller has to keep them consistent.
    if (meta.skippedMissingFileCount > 0) {
        text += "\nSkipped Vanished Files: " + std::to_string(meta.skippedMissingFileCount);
        // The count alone leaves the user unable to tell which clips are missing from the copy.
        for (const auto& path : skippedMissingFiles) {
            text += "\n  - " + displayedName(path);
        }
    }
    if (!meta.sourceChanges.empty()) {
        text += "\n\nSource changed during copy. Close apps writing to the source and run another pass.\n";
        for (std::size_t index = 0; index < meta.sourceChanges.size(); ++index) {
            const auto& change = meta.sourceChanges[index];
            // Separates the entries without ending the last one, since a following section begins
            // with its own line breaks.
            if (index > 0) {
                text += '\n';
            }
            text += std::string(rawValue(change.kind)) + ": " + displayedName(change.relativePath);
        }
    }
    if (!sampleFiles.empty()) {
        text += "\n\nSample Files:\n";
        for (const auto& path : sampleFiles) {
            text += "  - " + displayedName(path) + "\n";
        }
    } else if (meta.verifiedFileCount == 0) {
        // With files counted but no samples passed, neither this line nor the sample section
        // appears.
        text += "\n\nNo files were present in the source folder.\n";
    }
    return text;
}

std::filesystem::path writeJobFolderFile(const platform::DirectoryHandle& jobFolder,
                                         std::string_view fileName, std::string_view contents) {
    const platform::DriveClaim::Use onDestination(platform::DriveSide::destination);
    // The final path, named in errors too, although the bytes first go to the pending file.
    const std::filesystem::path url = jobFolder.path() / fileName;
    auto pending = jobFolder.createPendingFile(std::filesystem::path(fileName));
    writeAll(pending.fd(), contents, url);
    // Flushed before the rename, so a crash leaves the old file or the whole new one, never an empty one.
    if (platform::retryInterrupted([&] { return ::fdatasync(pending.fd()); }) != 0) {
        platform::throwPosixError(errno, url);
    }
    pending.commit();
    return url;
}

std::filesystem::path writeCopyReport(const ReportMeta& meta, const platform::DirectoryHandle& jobFolder,
                                      const std::vector<std::string>& sampleFiles,
                                      const std::vector<std::string>& skippedMissingFiles) {
    const platform::DriveClaim::Use onDestination(platform::DriveSide::destination);
    // Worked out before the text, as the report names its own file; the same constant is used for
    // the write, so the two agree.
    const std::filesystem::path reportURL = jobFolder.path() / textReportFileName;
    return writeJobFolderFile(jobFolder, textReportFileName,
                              copyReportText(meta, reportURL, sampleFiles, skippedMissingFiles));
}

} // namespace brimvale
