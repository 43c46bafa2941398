#pragma once

#include "media/QuickLookThumbnail.h"
#include "media/TemporaryFile.h"
#include "media/ToolLocator.h"

#include <QImage>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brimvale {

inline constexpr std::chrono::milliseconds reportQuickLookLimit{6000};
// The size, in points at scale 2, asked of the desktop's thumbnail service.
inline constexpr QSize reportQuickLookPoints{240, 160};

struct ReportThumbnailOptions {
    ToolLocator tools;
    std::filesystem::path temporaryDirectory = defaultTemporaryDirectory();
    // The folder being reported: a link is followed only to a file beneath it.
    std::filesystem::path scope;
    // A hung ffmpeg or decoder must not hold the report.
    std::chrono::milliseconds ffmpegTimeout{20000};
    std::chrono::milliseconds decodeBudget{10000};
    // The desktop's thumbnail service and the longest it is waited for, per file asked.
    platform::ThumbnailServiceOptions thumbnailService;
    std::chrono::milliseconds quickLookLimit = reportQuickLookLimit;
    // Asked before each step and while ffmpeg runs; true gives no picture at once.
    std::function<bool()> shouldStop;
};

// The report's picture of a copied file: for clips a sidecar image, else a frame decoded in process, else
// the desktop's thumbnail, else a frame extracted by ffmpeg; for photos the desktop's thumbnail, else the
// image itself; for PDF documents the desktop's thumbnail. A null image for every other file and when
// every step fails. Temporary files never outlive the call.
QImage makePDFReportThumbnail(const std::filesystem::path& file, const ReportThumbnailOptions& options);

// The frame time an in-process decode tries first: min(max(10 % of the duration, 0.1 s), 1 s) for clips
// longer than 0.25 s; nothing otherwise (only the start is tried).
std::optional<double> pdfThumbnailFrameTime(std::optional<double> durationSeconds);

// The ffmpeg arguments of one of the five attempts (1 to 5).
std::vector<std::string> pdfThumbnailFfmpegArguments(int attempt, const std::filesystem::path& input,
                                                     const std::filesystem::path& output);

} // namespace brimvale
