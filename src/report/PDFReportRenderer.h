#pragma once

#include "media/ClipReportRows.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <optional>

class QPainter;
class QPdfWriter;

namespace brimvale {

// The report's typefaces, loaded from their files once per process.
struct ReportFonts {
    QFont title;
    QFont sectionTitle;
    QFont summaryLabel;
    QFont summaryValue;
    QFont tableHeader;
    QFont tableBody;
    QFont badge;
    QFont footer;

    static const ReportFonts& shared();
};

// A rectangle in page coordinates, given by its bottom-left corner.
struct PageBox {
    double x = 0;
    double bottom = 0;
    double width = 0;
    double height = 0;

    double right() const { return x + width; }
    double top() const { return bottom + height; }
    double middleX() const { return x + width / 2; }
    double middleY() const { return bottom + height / 2; }
    PageBox insetBy(double dx, double dy) const {
        return {x + dx, bottom + dy, width - 2 * dx, height - 2 * dy};
    }
};

// A picture for a row's file, or a null image.
using ReportThumbnailProvider = std::function<QImage(const std::filesystem::path&)>;

// Draws the delivery report page by page onto a PDF writer. Positions are points in the page's own
// system (origin at the bottom left, y up); the cursor `y` is the top of the next thing to draw and
// moves down. Used by one thread; the painter must not be active yet.
class PDFReportRenderer final {
public:
    static constexpr double pageWidth = 612;
    static constexpr double pageHeight = 792;
    static constexpr double margin = 34;
    static constexpr double pageFooterHeight = 22;
    // Content never goes below this line; the footer lies under it.
    static constexpr double bottomLimit = margin + pageFooterHeight;

    // `shouldStop` is asked before each row of the table: a stopped report is not finished.
    PDFReportRenderer(QPdfWriter& writer, QPainter& painter, std::function<bool()> shouldStop = {});
    PDFReportRenderer(const PDFReportRenderer&) = delete;
    PDFReportRenderer& operator=(const PDFReportRenderer&) = delete;

    // Ends the open page (with its footer) if any, then begins a new one.
    void beginPage();
    // Draws the last page's footer and completes the document. False when the writer failed.
    bool finish();
    void drawFooter();
    void drawHeader(const QString& title, const QString& statusText, const QColor& statusColor);
    void drawBadge(const QString& text, const QColor& color, const PageBox& box);
    void drawPageHeaderStrip();
    void drawSummary(const QStringList& lines);
    void drawUnifiedFilesTable(const std::vector<PDFFileReportRow>& rows, const QString& statusText,
                               const QColor& statusColor, const ReportThumbnailProvider& thumbnailProvider);

    double textWidth(const QString& text, const QFont& font) const;
    QString truncatedLine(const QString& text, double maxWidth, const QFont& font,
                          const QString& suffix) const;
    // A word wider than the line is cut with "…" like any other overflowing text.
    QStringList wrapText(const QString& text, double maxWidth, const QFont& font,
                         std::optional<int> maxLines) const;
    static QString timecodeRangeText(const std::optional<std::string>& start,
                                     const std::optional<std::string>& end);

    // The table was left unfinished because a stop came.
    bool stopped() const { return stopped_; }
    double y() const { return y_; }
    int pageNumber() const { return pageNumber_; }

private:
    double ascender(const QFont& font) const;
    // The box as the painter sees it (origin at the top left, y down).
    static QRectF toDevice(const PageBox& box);
    void drawText(const QString& text, const QFont& font, const QColor& color, double x, double baseline);
    void ensureSpace(double height);
    void drawUnifiedFilesTableHeader();
    void drawThumbnail(const QImage& image, const PageBox& box);
    void drawVideoThumbnailPlaceholder(const PageBox& box);
    void drawFileThumbnailPlaceholder(const PageBox& box, const QString& extensionText);
    void fillRounded(const PageBox& box, double radius, const QColor& fill);
    void strokeRounded(const PageBox& box, double radius, const QColor& stroke, double width);
    void fillBox(const PageBox& box, const QColor& fill);
    void strokeLine(double x1, double y1, double x2, double y2, const QColor& color, double width);

    QPdfWriter& writer_;
    QPainter& painter_;
    const ReportFonts& fonts_;
    const std::function<bool()> shouldStop_;
    bool stopped_ = false;
    double y_ = 0;
    bool hasOpenPage_ = false;
    int pageNumber_ = 0;
};

} // namespace brimvale
