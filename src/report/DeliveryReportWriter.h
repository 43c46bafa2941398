#pragma once

#include "engine/PdfReportWriter.h"
#include "media/ClipReportRows.h"
#include "media/TemporaryFile.h"
#include "media/ToolLocator.h"
#include "report/ReportThumbnail.h"

#include <QColor>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace brimvale {

// The run's status as the report shows it.
struct ReportStatus {
    std::string text;
    QColor color;
};

ReportStatus reportStatus(const ReportMeta& meta);

struct DeliveryReportOptions {
    ToolLocator tools;
    std::filesystem::path temporaryDirectory = defaultTemporaryDirectory();
    std::chrono::milliseconds probeTimeout{30000};
    std::chrono::milliseconds ffmpegTimeout{20000};
    std::chrono::milliseconds decodeBudget{10000};
    platform::ThumbnailServiceOptions thumbnailService;
    std::chrono::milliseconds quickLookLimit = reportQuickLookLimit;
    VideoMetadataCache* cache = &VideoMetadataCache::shared();
};

// The PDF delivery report: the finished job folder listed, its rows probed, the summary composed and the
// pages drawn in memory (US Letter, points). Needs a QGuiApplication; safe on several worker threads at
// once, one report per call.
class DeliveryReportWriter final : public PdfReportWriter {
public:
    explicit DeliveryReportWriter(DeliveryReportOptions options = {}) : options_(std::move(options)) {}

    std::optional<std::string> renderPDFReport(const ReportMeta& reportMeta,
                                               const PdfReportSwitches& switches,
                                               const std::function<bool()>& shouldStop) override;

private:
    DeliveryReportOptions options_;
};

// The files of a finished job folder, in a file manager's order, without the job's own top-level
// "_BRIMVALE_" files. Throws CopyError as the folder walk does.
std::vector<DestinationFileRow> destinationFileRows(const std::filesystem::path& jobFolder);

} // namespace brimvale
