#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace brimvale {

// Longest file name the Linux filesystems accept, in bytes.
inline constexpr std::size_t maximumFolderNameBytes = 255;

// Trims white space and line breaks at both ends, then turns every "/" and ":" into "_".
std::string sanitizeFolderName(std::string_view name);

// Why a sanitised name cannot name a job folder.
enum class FolderNameProblem {
    none,
    empty,
    // "." or "..": the job would write into the destination itself or its parent.
    dotName,
    tooLong,
};

FolderNameProblem folderNameProblem(std::string_view sanitizedName);

// The date part of a camera-roll folder name: "yyyyMMdd" in the local time zone.
std::string cameraRollDatePart(std::chrono::system_clock::time_point date);

} // namespace brimvale
