#pragma once

#include "engine/CopyRecords.h"
#include "platform/DirectoryHandle.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale {

inline constexpr std::string_view textReportFileName = "_BRIMVALE_COPY_REPORT.txt";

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

} // namespace brimvale
