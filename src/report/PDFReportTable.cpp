// The summary card and the table of files of PDFReportRenderer.
#include "media/MediaExtensions.h"
#include "media/MediaText.h"
#include "platform/ByteCountFormatter.h"
#include "platform/PathText.h"
#include "report/PDFReportRenderer.h"
#include "report/ReportPalette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace brimvale {

namespace {

constexpr double labelColumnWidth = 118;
// The header bar's labels have their ascender line this far below the bar's top.
constexpr double rowPaddingY = 7;
constexpr double separatorAboveBaseline = 13;
constexpr std::array<double, 5> columnX{42, 114, 192, 260, 396};

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString trimmedBlanks(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) {
        return c == u' ' || c == u'\t';
    };
    while (start < end && blank(text[start])) {
        ++start;
    }
    while (end > start && blank(text[end - 1])) {
        --end;
    }
    return text.mid(start, end - start);
}

// The extension of a file name without its dot; empty when there is none.
QString displayedExtensionOf(const std::filesystem::path& file) {
    return fromUtf8(platform::displayedName(extensionOf(file)));
}

} // namespace

void PDFReportRenderer::drawSummary(const QStringList& lines) {
    if (lines.isEmpty()) {
        return;
    }
    ensureSpace(58);
    drawText(QStringLiteral("Run Summary"), fonts_.sectionTitle, Qt::black, margin,
             y_ - ascender(fonts_.summaryLabel));
    y_ -= 18;
    const double valueWidth = pageWidth - 2 * margin - 28 - labelColumnWidth;

    struct Entry {
        QString label;
        QStringList values;
        double height = 0;
    };
    std::vector<Entry> entries;
    double rowsHeight = 0;
    for (const QString& line : lines) {
        Entry entry;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        entry.label = colon < 0 ? line : line.left(colon);
        const QString value = colon < 0 ? QString() : trimmedBlanks(line.mid(colon + 1));
        entry.values = wrapText(value, valueWidth, fonts_.summaryValue, std::nullopt);
        if (entry.values.isEmpty()) {
            entry.values.append(QString());
        }
        entry.height = static_cast<double>(entry.values.size()) * 12 + 4;
        rowsHeight += entry.height;
        entries.push_back(std::move(entry));
    }
    const double cardHeight = 6 * static_cast<double>(entries.size() - 1) + rowsHeight + 24;
    ensureSpace(cardHeight + 8);
    const PageBox card{margin, y_ - cardHeight, pageWidth - 2 * margin, cardHeight};
    fillRounded(card, 10, reportpalette::cardFill);
    strokeRounded(card, 10, reportpalette::divider, 1);
    double baseline = card.top() - 22;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const Entry& entry = entries[index];
        drawText(entry.label.toUpper(), fonts_.summaryLabel, reportpalette::secondaryText, card.x + 14,
                 baseline);
        double valueBaseline = baseline;
        for (const QString& value : entry.values) {
            drawText(value, fonts_.summaryValue, Qt::black, card.x + 14 + labelColumnWidth, valueBaseline);
            valueBaseline -= 12;
        }
        const double next = baseline - (entry.height + 6);
        if (index + 1 < entries.size()) {
            // Midway between this row's last line and the next row's capitals, not through the letters.
            strokeLine(card.x + 14, next + separatorAboveBaseline, card.right() - 14,
                       next + separatorAboveBaseline, reportpalette::divider, 0.75);
        }
        baseline = next;
    }
    y_ = card.bottom - 14;
}

void PDFReportRenderer::drawUnifiedFilesTableHeader() {
    ensureSpace(28);
    const PageBox bar{margin, y_ - 24, pageWidth - 2 * margin, 24};
    fillRounded(bar, 6, reportpalette::tableHeaderFill);
    strokeRounded(bar, 6, reportpalette::divider, 1);
    const double baseline = bar.top() - rowPaddingY - ascender(fonts_.tableHeader);
    const std::array<QString, 5> labels{QStringLiteral("PREVIEW"), QStringLiteral("STATUS"),
                                        QStringLiteral("SIZE"), QStringLiteral("DETAILS"),
                                        QStringLiteral("FILE")};
    for (std::size_t column = 0; column < labels.size(); ++column) {
        drawText(labels[column], fonts_.tableHeader, reportpalette::secondaryText, columnX[column], baseline);
    }
    y_ = bar.bottom - 4;
}

void PDFReportRenderer::drawUnifiedFilesTable(const std::vector<PDFFileReportRow>& rows,
                                              const QString& statusText, const QColor& statusColor,
                                              const ReportThumbnailProvider& thumbnailProvider) {
    ensureSpace(58);
    drawText(QStringLiteral("Files"), fonts_.sectionTitle, Qt::black, margin,
             y_ - ascender(fonts_.sectionTitle));
    y_ -= 18;
    if (rows.empty()) {
        const PageBox card{margin, y_ - 54, pageWidth - 2 * margin, 54};
        fillRounded(card, 10, reportpalette::cardFill);
        strokeRounded(card, 10, reportpalette::divider, 1);
        drawText(QStringLiteral("No copied files recorded."), fonts_.summaryValue, reportpalette::mutedText,
                 card.x + 14, card.middleY() + 2);
        y_ = card.bottom - 14;
        return;
    }
    drawUnifiedFilesTableHeader();
    const QString badgeText = statusText.toUpper();
    const double badgeWidth = std::max(textWidth(badgeText, fonts_.badge) + 16, 48.0);
    const double nameWidth = pageWidth - margin - columnX[4] - 8 - 8;
    const double bodyAscender = ascender(fonts_.tableBody);
    const double footerAscender = ascender(fonts_.footer);
    const QString separator = fromUtf8(bulletSeparator);

    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (shouldStop_ && shouldStop_()) {
            stopped_ = true;
            return;
        }
        const PDFFileReportRow& row = rows[index];
        const QString name = fromUtf8(platform::displayedName(platform::lastPathComponent(row.fileURL)));
        const auto slash = row.relativePath.rfind('/');
        const std::string folder =
            slash == std::string::npos ? std::string() : row.relativePath.substr(0, slash);
        const QStringList nameLines = wrapText(name, nameWidth, fonts_.tableBody, 3);
        const QStringList folderLines =
            folder.empty() || folder == "."
                ? QStringList()
                : wrapText(fromUtf8(platform::displayedName(folder)), nameWidth, fonts_.footer, 1);

        QString details;
        int detailLimit = 2;
        double minimumHeight = 58;
        const QString extension = displayedExtensionOf(row.fileURL);
        if (row.isVideo) {
            details = fromUtf8(row.frameRateText) + separator + fromUtf8(row.formatText) + QLatin1Char('\n') +
                      QStringLiteral("TC: ") + timecodeRangeText(row.startTimecode, row.endTimecode) +
                      QStringLiteral(" \u2022 Dur: ") + fromUtf8(row.durationText) + QLatin1Char('\n') +
                      fromUtf8(row.compressionText);
            detailLimit = 3;
            minimumHeight = 82;
        } else {
            details = extension.isEmpty() ? QStringLiteral("File") : extension.toUpper();
        }
        const QStringList detailLines = wrapText(details, 124, fonts_.footer, detailLimit);

        const double rowHeight = std::max(minimumHeight, static_cast<double>(folderLines.size()) * 10 +
                                                             static_cast<double>(nameLines.size()) * 12 + 24);
        if (y_ - (rowHeight + 1) < bottomLimit) {
            beginPage();
            drawPageHeaderStrip();
            drawUnifiedFilesTableHeader();
        }
        const PageBox box{margin, y_ - rowHeight, pageWidth - 2 * margin, rowHeight};
        if (index % 2 == 1) {
            fillBox(box, reportpalette::rowAltFill);
        }
        strokeLine(box.x, box.bottom, box.right(), box.bottom, reportpalette::divider, 0.75);

        const PageBox preview{columnX[0], box.middleY() - 21, 66, 42};
        const QImage image = thumbnailProvider ? thumbnailProvider(row.fileURL) : QImage();
        if (!image.isNull()) {
            drawThumbnail(image, preview);
        } else if (row.isVideo) {
            drawVideoThumbnailPlaceholder(preview);
        } else {
            drawFileThumbnailPlaceholder(preview, extension);
        }
        drawBadge(badgeText, statusColor, {columnX[1], box.middleY() - 9, badgeWidth, 18});
        drawText(QString::fromStdString(platform::formatByteCount(row.fileSize)), fonts_.tableBody, Qt::black,
                 columnX[2], box.top() - 14 - bodyAscender);
        double baseline = box.top() - 14 - footerAscender;
        for (const QString& line : detailLines) {
            drawText(line, fonts_.footer, reportpalette::secondaryText, columnX[3], baseline);
            baseline -= 11;
        }
        const double firstNameBaseline = box.top() - 14 - bodyAscender;
        baseline = firstNameBaseline;
        for (const QString& line : nameLines) {
            drawText(line, fonts_.tableBody, Qt::black, columnX[4], baseline);
            baseline -= 12;
        }
        baseline = firstNameBaseline - 12 * static_cast<double>(nameLines.size()) - 1;
        for (const QString& line : folderLines) {
            drawText(line, fonts_.footer, reportpalette::mutedText, columnX[4], baseline);
            baseline -= 10;
        }
        y_ = box.bottom;
    }
    y_ -= 14;
}

void PDFReportRenderer::drawThumbnail(const QImage& image, const PageBox& box) {
    fillRounded(box, 6, Qt::white);
    painter_.save();
    QPainterPath clip;
    clip.addRoundedRect(toDevice(box), 6, 6);
    painter_.setClipPath(clip);
    const double scale = std::min(box.width / image.width(), box.height / image.height());
    const double width = image.width() * scale;
    const double height = image.height() * scale;
    painter_.drawImage(toDevice({box.middleX() - width / 2, box.middleY() - height / 2, width, height}),
                       image);
    painter_.restore();
    strokeRounded(box, 6, reportpalette::divider, 0.75);
}

void PDFReportRenderer::drawVideoThumbnailPlaceholder(const PageBox& box) {
    fillRounded(box, 6, reportpalette::white(0.94));
    strokeRounded(box, 6, reportpalette::divider, 0.75);
    const QColor ink = reportpalette::white(0.55);
    const PageBox inner = box.insetBy(13, 9);
    strokeRounded(inner, 3, ink, 1.1);
    for (const double x : {inner.x + 3, inner.right() - 7}) {
        for (const double offset : {5.0, 13.0, 21.0}) {
            fillBox({x, inner.bottom + offset, 4, 3}, ink);
        }
    }
    QPainterPath triangle;
    const auto point = [&](double x, double y) {
        return QPointF(x, pageHeight - y);
    };
    triangle.moveTo(point(box.middleX() - 4, box.middleY() - 7));
    triangle.lineTo(point(box.middleX() - 4, box.middleY() + 7));
    triangle.lineTo(point(box.middleX() + 8, box.middleY()));
    triangle.closeSubpath();
    painter_.fillPath(triangle, ink);
}

void PDFReportRenderer::drawFileThumbnailPlaceholder(const PageBox& box, const QString& extensionText) {
    fillRounded(box, 6, reportpalette::white(0.97));
    strokeRounded(box, 6, reportpalette::divider, 0.75);
    QString label = extensionText.isEmpty() ? QStringLiteral("FILE") : extensionText.toUpper();
    if (label.size() > 4) {
        label.truncate(4);
    }
    const double width = textWidth(label, fonts_.footer);
    drawText(label, fonts_.footer, reportpalette::mutedText, box.x + (box.width - width) / 2,
             box.middleY() - ascender(fonts_.footer) / 2 - 1);
}

} // namespace brimvale
