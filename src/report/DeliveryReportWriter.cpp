/*
 * Turns a finished copy job into a PDF report and returns its bytes. The files are listed from the
 * destination folder as it is now, while the file count, total size and times in the summary come
 * from the job's ReportMeta. Each file becomes a table row, with probed details or with
 * placeholders; warnings and summary lines follow, and the renderer then draws everything,
 * fetching thumbnails through a prefetcher. The stop check is handed to the slow steps and asked
 * again between them: a stop gives no report, whereas a failed rendering throws.
 */
#include "report/DeliveryReportWriter.h"

#include "engine/CopyError.h"
#include "engine/SourceEnumerator.h"
#include "engine/TextReportWriter.h"
#include "media/MediaText.h"
#include "media/NaturalSort.h"
#include "media/ParallelWork.h"
#include "platform/ByteCountFormatter.h"
#include "platform/PathText.h"
#include "report/PDFReportRenderer.h"
#include "report/ReportPalette.h"
#include "report/ReportSummaryTexts.h"
#include "report/ReportThumbnail.h"
#include "report/ThumbnailPrefetcher.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>

namespace brimvale {

namespace {

// Keeps a long list of changes from swamping the warnings line. The report's status still takes
// account of changes beyond the limit.
constexpr std::size_t sourceChangeWarningLimit = 8;
// Thumbnails are embedded at no more than twice their 66 x 42 cell.
constexpr QSize embeddedThumbnailBox{132, 84};

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// Used when camera metadata is switched off. Size and path come from the listing, and the columns
// that would need a probe show the placeholder.
std::vector<PDFFileReportRow> plainRows(const std::vector<DestinationFileRow>& files) {
    const std::string dash(placeholderText);
    std::vector<PDFFileReportRow> rows;
    rows.reserve(files.size());
    for (const auto& file : files) {
        PDFFileReportRow row;
        row.fileURL = file.fileURL;
        row.relativePath = file.relativePath;
        row.fileSize = file.fileSize;
        row.isVideo = isVideoClipFile(file.fileURL);
        row.durationText = dash;
        row.formatText = dash;
        row.compressionText = dash;
        row.frameRateText = dash;
        row.lensText = dash;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string enabledText(bool enabled) {
    return enabled ? "Enabled" : "Disabled";
}

std::string verificationMethod(ChecksumMode mode) {
    switch (mode) {
    case ChecksumMode::md5:
        return "MD5 checksum verification";
    case ChecksumMode::sha256:
        return "SHA-256 checksum verification";
    // Leaves the switch for the name and size text below. With no default case, compilers can warn
    // when a new mode is not handled.
    case ChecksumMode::none:
        break;
    }
    return "Name/Size verification";
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index > 0) {
            text += separator;
        }
        text += parts[index];
    }
    return text;
}

} // namespace

// The order sets the priority: one source change asks for a review even when every checksum
// matched. A verification without a checksum counts as copied, not verified.
ReportStatus reportStatus(const ReportMeta& meta) {
    if (!meta.sourceChanges.empty()) {
        return {"Review Required", reportpalette::statusOrange};
    }
    if (meta.verificationPerformed && meta.checksumMode != ChecksumMode::none) {
        return {"Verified", reportpalette::statusGreen};
    }
    return {"Copied", reportpalette::statusBlue};
}

std::vector<DestinationFileRow> destinationFileRows(const std::filesystem::path& jobFolder) {
    std::vector<DestinationFileRow> rows;
    enumerateSourceEntries(jobFolder, nullptr, MissingSourceFilePolicy::strictFail,
                           [&](const SourceEntry& entry) {
                               if (entry.isDirectory) {
                                   return;
                               }
                               // Skips names with this prefix at the top of the job folder, so
                               // they don't appear as delivered files. "_BRIMVALE_x" is left out,
                               // but "A/_BRIMVALE_x" stays in the table.
                               if (entry.relativePath.find('/') == std::string::npos &&
                                   entry.relativePath.starts_with("_BRIMVALE_")) {
                                   return;
                               }
                               rows.push_back({entry.url, entry.relativePath, entry.fileSize});
                           });
    const NaturalOrder order;
    // Stable, so paths that the order treats as equal keep the sequence in which they were
    // enumerated.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const auto& a, const auto& b) { return order(a.relativePath, b.relativePath); });
    return rows;
}

std::optional<std::string> DeliveryReportWriter::renderPDFReport(const ReportMeta& meta,
                                                                 const PdfReportSwitches& switches,
                                                                 const std::function<bool()>& shouldStop) {
    // An empty stop function means the report cannot be stopped. Calling it without this test
    // would throw.
    const auto isStopped = [&] {
        return shouldStop && shouldStop();
    };
    const std::vector<DestinationFileRow> files = destinationFileRows(meta.destinationFolder);

    std::vector<PDFFileReportRow> rows;
    std::optional<CameraStructureDetection> layout;
    if (switches.retrieveCameraMetadata) {
        // `layout` stays empty when metadata is off, which later leaves out the video count and
        // camera layout lines.
        layout = detectCameraStructure(meta.sourceRoot, files);
        ClipReportContext context;
        context.probe.tools = options_.tools;
        context.probe.timeout = options_.probeTimeout;
        context.probe.shouldStop = shouldStop;
        context.scope = meta.destinationFolder;
        context.platformBudget = options_.decodeBudget;
        context.cache = options_.cache;
        PDFFileReportRows built = buildPDFFileReportRows(files, switches.retrieveTimecode, context);
        // Rows built before the stop are dropped, so no partial table is passed on.
        if (built.stopped) {
            return std::nullopt;
        }
        rows = std::move(built.rows);
    } else {
        rows = plainRows(files);
    }

    const ReportStatus status = reportStatus(meta);
    // Seconds with their fraction: a job of 1500 ms gives 1.5, which feeds both the duration and
    // the average speed.
    const double elapsed = std::chrono::duration<double>(meta.finishedAt - meta.startedAt).count();
    std::vector<std::string> warnings =
        reportWarnings(files, rows, meta.skippedMissingFileCount, switches.retrieveCameraMetadata);
    // With 12 changes the first 8 are listed, with 3 all of them. These come after the warnings
    // about the files themselves.
    for (std::size_t index = 0; index < std::min(meta.sourceChanges.size(), sourceChangeWarningLimit);
         ++index) {
        const auto& change = meta.sourceChanges[index];
        warnings.push_back("Source " + lowerAscii(rawValue(change.kind)) + ": " +
                           platform::displayedName(change.relativePath));
    }
    MediaDurationOptions durations;
    durations.scope = meta.destinationFolder;
    durations.budget = options_.decodeBudget;
    durations.shouldStop = shouldStop;
    const std::string media = mediaSummary(files, switches.retrieveCameraMetadata, durations);
    // Asked here so that a stop during the media summary does not go on to thumbnails and drawing.
    if (isStopped()) {
        return std::nullopt;
    }

    // The lines appear in the report in this order. Timecode counts as enabled only together with
    // camera metadata, because it is read solely while the metadata rows are built.
    std::vector<std::string> lines{
        "Checksum: " + std::string(displayName(meta.checksumMode)),
        "Verification Method: " + verificationMethod(meta.checksumMode),
        "Start: " + reportTimeText(meta.startedAt),
        "End: " + reportTimeText(meta.finishedAt),
        "Duration: " + twoDecimals(elapsed) + " s",
        "Average Speed: " + platform::formatByteCount(averageBytesPerSecond(meta.totalBytes, elapsed)) + "/s",
        "Files: " + std::to_string(meta.verifiedFileCount),
        "Total Size: " + platform::formatByteCount(meta.totalBytes),
        "Source Volume: " + volumeDescription(meta.sourceRoot),
        "Destination Volume: " + volumeDescription(meta.destinationFolder),
        "Media Summary: " + media,
        "Camera Metadata: " + enabledText(switches.retrieveCameraMetadata),
        "Timecode Reading: " + enabledText(switches.retrieveTimecode && switches.retrieveCameraMetadata),
        "PDF Thumbnails: " + enabledText(switches.generateThumbnails),
    };
    if (layout) {
        // Counts the rows marked as video, so the figure covers the files in the table.
        const auto videos =
            std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row.isVideo; });
        lines.push_back("Video Clips: " + std::to_string(videos));
        lines.push_back("Camera Layout: " + layout->label + " (" + layout->confidence + ")");
    }
    // All warnings share one summary line, and "None" shows that there were none to report.
    lines.push_back("Warnings: " +
                    (warnings.empty() ? std::string("None") : joined(warnings, bulletSeparator)));
    lines.push_back("Source: " + platform::displayedName(meta.sourceRoot.string()));
    lines.push_back("Destination: " + platform::displayedName(meta.destinationFolder.string()));
    QStringList summary;
    for (const auto& line : lines) {
        summary.append(fromUtf8(line));
    }

    // The prefetcher's work function keeps a reference to these options. They are declared before
    // it and so destroyed after it, an order that has to stay.
    ReportThumbnailOptions thumbnails;
    thumbnails.tools = options_.tools;
    thumbnails.temporaryDirectory = options_.temporaryDirectory;
    thumbnails.scope = meta.destinationFolder;
    thumbnails.ffmpegTimeout = options_.ffmpegTimeout;
    thumbnails.decodeBudget = options_.decodeBudget;
    thumbnails.thumbnailService = options_.thumbnailService;
    thumbnails.quickLookLimit = options_.quickLookLimit;
    thumbnails.shouldStop = shouldStop;
    // Left empty when thumbnails are off, and handed to the table in that state.
    ReportThumbnailProvider provider;
    std::optional<ThumbnailPrefetcher> prefetcher;
    if (switches.generateThumbnails) {
        std::vector<std::filesystem::path> tableFiles;
        tableFiles.reserve(rows.size());
        // Files are queued in the order of the table's rows.
        for (const auto& row : rows) {
            tableFiles.push_back(row.fileURL);
        }
        const unsigned workers = mediaWorkerCount();
        prefetcher.emplace(
            std::move(tableFiles),
            [&thumbnails](const std::filesystem::path& file) {
                const QImage image = makePDFReportThumbnail(file, thumbnails);
                // A null image is passed on as it is, and a small one is not enlarged. Both sides
                // have to fit, so a tall narrow picture is scaled down too.
                if (image.isNull() || (image.width() <= embeddedThumbnailBox.width() &&
                                       image.height() <= embeddedThumbnailBox.height())) {
                    return image;
                }
                // The aspect ratio is kept: 1920 x 1080 becomes 132 x 74, limited by the width.
                return image.scaled(embeddedThumbnailBox, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            },
            workers, 4 * std::size_t{workers});
        // Holds a reference to the prefetcher, so it can be called only while this function runs.
        provider = [&prefetcher](const std::filesystem::path& file) {
            return prefetcher->take(file);
        };
    }

    // Rendered into memory: the engine writes the finished bytes safely, so a full disk cannot leave a
    // truncated report behind.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one drawing unit is one point, which makes a Letter page 612 x 792
    // units. With the margins at zero, drawing can use the full page.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    // Given the stop check as well, so a long table can be broken off between its pages or rows
    // rather than drawn to the end.
    PDFReportRenderer renderer(writer, painter, isStopped);
    renderer.beginPage();
    renderer.drawHeader(QStringLiteral("Brimvale Copy Report"), fromUtf8(status.text), status.color);
    renderer.drawSummary(summary);
    renderer.drawUnifiedFilesTable(rows, fromUtf8(status.text), status.color, provider);
    // Tested before the stop, so a failure throws even if a stop was requested too. The bytes are
    // read only after finishing, since a PDF is completed by what is written at its end.
    if (!renderer.finish()) {
        throw CopyError::cocoa(cocoa::fileWriteUnknown);
    }
    // The second question catches a stop that came after the renderer last asked. The bytes drawn
    // so far are discarded with the buffer.
    if (renderer.stopped() || isStopped()) {
        return std::nullopt;
    }
    // The string serves as a byte container: its length is taken from the array, so zero bytes
    // inside the PDF survive.
    return buffer.data().toStdString();
}

} // namespace brimvale
