#pragma once

#include "engine/CopyRecords.h"
#include "platform/DirectoryHandle.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale {

inline constexpr std::string_view textReportFileName = "_BRIMVALE_COPY_REPORT.txt";

// "yyyy-MM-dd HH:mm:ss" in the local time zone, whatever the user's locale.
std::string reportTimeText(std::chrono::system_clock::time_point time);
// Two decimals with a point, whatever the process locale.
std::string twoDecimals(double value);
// Bytes per second rounded half away from zero; 0 unless `seconds` is above 0; saturated at the largest
// 64-bit value.
std::int64_t averageBytesPerSecond(std::int64_t totalBytes, double seconds);

// The plain-text copy report of one run. `sampleFiles` are relative paths of verified manifest records
// (empty after verification by names and sizes); `skippedMissingFiles` are the relative paths of
// source files skipped because they vanished. Dates are shown in the local time zone.
std::string copyReportText(const ReportMeta& meta, const std::filesystem::path& reportURL,
                           const std::vector<std::string>& sampleFiles,
                           const std::vector<std::string>& skippedMissingFiles = {});

// Writes the report as textReportFileName directly inside `jobFolder`, atomically: a reader sees the
// previous report or the complete new one. Returns the report's path. Throws SystemError.
std::filesystem::path writeCopyReport(const ReportMeta& meta, const platform::DirectoryHandle& jobFolder,
                                      const std::vector<std::string>& sampleFiles,
                                      const std::vector<std::string>& skippedMissingFiles = {});

// Writes `contents` as `fileName` directly inside `jobFolder`, atomically and flushed: under a temporary
// name that is removed on failure, renamed into place only once every byte reached the medium. Returns
// the file's path. Throws SystemError.
std::filesystem::path writeJobFolderFile(const platform::DirectoryHandle& jobFolder,
                                         std::string_view fileName, std::string_view contents);

} // namespace brimvale
