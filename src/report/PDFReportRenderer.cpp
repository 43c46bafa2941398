#include "report/PDFReportRenderer.h"

#include "report/ReportPalette.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace brimvale {

namespace {

const QString ellipsis = QStringLiteral("\u2026");

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

constexpr double sectionSpacing = 14;
constexpr double headerBandHeight = 64;

// The family of a font file added to the application's fonts, or nothing when the file is missing.
std::optional<QString> loadFamily(const QString& file) {
    const int id = QFontDatabase::addApplicationFont(file);
    if (id < 0) {
        return std::nullopt;
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        return std::nullopt;
    }
    return families.front();
}

QFont reportFont(const QString& family, bool condensed, double points, bool bold) {
    QFont font(family);
    if (condensed) {
        // The condensed files share the family name of the regular face and differ by width.
        font.setStretch(QFont::SemiCondensed);
    }
    font.setPointSizeF(points);
    font.setBold(bold);
    // Ligatures would make extracted text read "veriﬁcation".
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferNoShaping | QFont::PreferOutline));
    font.setKerning(false);
    return font;
}

} // namespace

const ReportFonts& ReportFonts::shared() {
    static const ReportFonts fonts = [] {
        const QString folder = QStringLiteral("/usr/share/fonts/truetype/dejavu/");
        // The condensed face keeps "VERIFICATION METHOD" inside its label column.
        std::optional<QString> family = loadFamily(folder + QStringLiteral("DejaVuSansCondensed.ttf"));
        const bool condensed = family.has_value();
        if (condensed) {
            loadFamily(folder + QStringLiteral("DejaVuSansCondensed-Bold.ttf"));
        } else {
            family = loadFamily(folder + QStringLiteral("DejaVuSans.ttf"));
            loadFamily(folder + QStringLiteral("DejaVuSans-Bold.ttf"));
        }
        const QString name = family.value_or(QStringLiteral("DejaVu Sans"));
        ReportFonts made;
        made.title = reportFont(name, condensed, 20, true);
        made.sectionTitle = reportFont(name, condensed, 12, true);
        made.summaryLabel = reportFont(name, condensed, 9, true);
        made.summaryValue = reportFont(name, condensed, 10, false);
        made.tableHeader = reportFont(name, condensed, 9, true);
        made.tableBody = reportFont(name, condensed, 10, false);
        made.badge = reportFont(name, condensed, 8, true);
        made.footer = reportFont(name, condensed, 8, false);
        return made;
    }();
    return fonts;
}

PDFReportRenderer::PDFReportRenderer(QPdfWriter& writer, QPainter& painter, std::function<bool()> shouldStop)
    : writer_(writer), painter_(painter), fonts_(ReportFonts::shared()), shouldStop_(std::move(shouldStop)) {}

QRectF PDFReportRenderer::toDevice(const PageBox& box) {
    return QRectF(box.x, pageHeight - box.top(), box.width, box.height);
}

double PDFReportRenderer::ascender(const QFont& font) const {
    return QFontMetricsF(font, &writer_).ascent();
}

double PDFReportRenderer::textWidth(const QString& text, const QFont& font) const {
    return QFontMetricsF(font, &writer_).horizontalAdvance(text);
}

void PDFReportRenderer::drawText(const QString& text, const QFont& font, const QColor& color, double x,
                                 double baseline) {
    painter_.setFont(font);
    painter_.setPen(color);
    painter_.drawText(QPointF(x, pageHeight - baseline), text);
}

void PDFReportRenderer::fillBox(const PageBox& box, const QColor& fill) {
    painter_.fillRect(toDevice(box), fill);
}

void PDFReportRenderer::fillRounded(const PageBox& box, double radius, const QColor& fill) {
    QPainterPath path;
    path.addRoundedRect(toDevice(box), radius, radius);
    painter_.fillPath(path, fill);
}

void PDFReportRenderer::strokeRounded(const PageBox& box, double radius, const QColor& stroke, double width) {
    QPainterPath path;
    path.addRoundedRect(toDevice(box), radius, radius);
    painter_.strokePath(path, QPen(stroke, width));
}

void PDFReportRenderer::strokeLine(double x1, double y1, double x2, double y2, const QColor& color,
                                   double width) {
    painter_.save();
    painter_.setPen(QPen(color, width));
    painter_.drawLine(QPointF(x1, pageHeight - y1), QPointF(x2, pageHeight - y2));
    painter_.restore();
}

void PDFReportRenderer::beginPage() {
    if (hasOpenPage_) {
        drawFooter();
        writer_.newPage();
    } else if (!painter_.isActive()) {
        painter_.begin(&writer_);
        painter_.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    } else {
        writer_.newPage();
    }
    hasOpenPage_ = true;
    ++pageNumber_;
    fillBox({0, 0, pageWidth, pageHeight}, Qt::white);
    y_ = pageHeight - margin;
}

bool PDFReportRenderer::finish() {
    if (hasOpenPage_) {
        drawFooter();
        hasOpenPage_ = false;
    }
    return !painter_.isActive() || painter_.end();
}

void PDFReportRenderer::ensureSpace(double height) {
    if (!hasOpenPage_) {
        beginPage();
    }
    if (y_ - height < bottomLimit) {
        beginPage();
    }
}

void PDFReportRenderer::drawFooter() {
    strokeLine(margin, bottomLimit, pageWidth - margin, bottomLimit, reportpalette::divider, 0.75);
    drawText(QStringLiteral("Brimvale \u2022 Page ") + QString::number(pageNumber_), fonts_.footer,
             reportpalette::mutedText, margin, 40);
}

void PDFReportRenderer::drawHeader(const QString& title, const QString& statusText,
                                   const QColor& statusColor) {
    if (!hasOpenPage_) {
        beginPage();
    }
    if (y_ - 76 < bottomLimit) {
        beginPage();
    }
    const PageBox band{margin, y_ - headerBandHeight, pageWidth - 2 * margin, headerBandHeight};
    fillRounded(band, 10, reportpalette::headerBand);
    drawText(title, fonts_.title, Qt::white, band.x + 16, band.top() - 20 - ascender(fonts_.title));
    const QString badgeText = statusText.toUpper();
    const double width = std::max(textWidth(badgeText, fonts_.badge) + 16, 48.0);
    drawBadge(badgeText, statusColor, {band.right() - width - 16, band.middleY() - 12, width, 24});
    y_ = band.bottom - sectionSpacing;
}

void PDFReportRenderer::drawBadge(const QString& text, const QColor& color, const PageBox& box) {
    QPainterPath capsule;
    capsule.addRoundedRect(toDevice(box), box.height / 2, box.height / 2);
    painter_.fillPath(capsule, withAlpha(color, 0.14));
    painter_.strokePath(capsule, QPen(withAlpha(color, 0.45), 0.8));
    const QFontMetricsF metrics(fonts_.badge, &writer_);
    const double width = metrics.horizontalAdvance(text);
    const double x = box.x + (box.width - width) / 2;
    const double baseline = box.middleY() - (metrics.ascent() - metrics.descent()) / 2;
    drawText(text, fonts_.badge, color, x, baseline);
}

void PDFReportRenderer::drawPageHeaderStrip() {
    const PageBox strip{margin, y_ - 28, pageWidth - 2 * margin, 24};
    fillRounded(strip, 6, reportpalette::tableHeaderFill);
    drawText(QStringLiteral("Brimvale Copy Report (continued)"), fonts_.summaryValue,
             reportpalette::secondaryText, strip.x + 10, strip.top() - 8 - ascender(fonts_.summaryValue));
    y_ = strip.bottom - 10;
}

QString PDFReportRenderer::truncatedLine(const QString& text, double maxWidth, const QFont& font,
                                         const QString& suffix) const {
    const QFontMetricsF metrics(font, &writer_);
    if (metrics.horizontalAdvance(text) <= maxWidth) {
        return text;
    }
    // The longest prefix ending on a grapheme boundary that fits with the suffix. Widths grow with the
    // prefix, so a search that doubles and then halves finds it with a few measurements of short prefixes,
    // however long the text.
    std::vector<qsizetype> ends;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = graphemes.toNextBoundary(); at > 0 && at < text.size();
         at = graphemes.toNextBoundary()) {
        ends.push_back(at);
    }
    const auto fits = [&](std::size_t index) {
        return metrics.horizontalAdvance(QStringView(text).left(ends[index]).toString() + suffix) <= maxWidth;
    };
    std::size_t fitting = 0; // count of leading ends known to fit
    std::size_t failing = ends.size();
    for (std::size_t probe = 1; probe <= ends.size(); probe *= 2) {
        if (!fits(probe - 1)) {
            failing = probe - 1;
            break;
        }
        fitting = probe;
    }
    while (fitting < failing) {
        const std::size_t middle = fitting + (failing - fitting) / 2;
        if (fits(middle)) {
            fitting = middle + 1;
        } else {
            failing = middle;
        }
    }
    return fitting == 0 ? suffix : text.left(ends[fitting - 1]) + suffix;
}

QStringList PDFReportRenderer::wrapText(const QString& text, double maxWidth, const QFont& font,
                                        std::optional<int> maxLines) const {
    if (text.isEmpty()) {
        return {QString()};
    }
    const QFontMetricsF metrics(font, &writer_);
    const auto fits = [&](const QString& candidate) {
        return metrics.horizontalAdvance(candidate) <= maxWidth;
    };
    const auto reachedLimit = [&](const QStringList& lines) {
        return maxLines && lines.size() >= *maxLines;
    };
    QStringList lines;
    bool cutAtLimit = false;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QString prepared = paragraph;
        prepared.replace(QLatin1Char('/'), QStringLiteral("/ "));
        QString current;
        for (const QString& word : prepared.split(QLatin1Char(' '))) {
            const QString candidate = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
            if (fits(candidate)) {
                current = candidate;
            } else if (current.isEmpty()) {
                // A single word wider than the line would run off the page: it is cut like any other text.
                current = truncatedLine(candidate, maxWidth, font, ellipsis);
            } else {
                lines.append(current);
                current = fits(word) ? word : truncatedLine(word, maxWidth, font, ellipsis);
            }
            if (reachedLimit(lines)) {
                lines = lines.mid(0, *maxLines);
                lines.back() = truncatedLine(lines.back(), maxWidth, font, ellipsis);
                cutAtLimit = true;
                break;
            }
        }
        if (cutAtLimit) {
            break;
        }
        if (!current.isEmpty()) {
            lines.append(current);
        }
        if (reachedLimit(lines)) {
            break;
        }
    }
    if (maxLines && !cutAtLimit) {
        lines = lines.mid(0, *maxLines);
        if (lines.size() == *maxLines && !fits(text)) {
            lines.back() = truncatedLine(lines.back(), maxWidth, font, ellipsis);
        }
    }
    for (QString& line : lines) {
        line.replace(QStringLiteral("/ "), QStringLiteral("/"));
    }
    return lines;
}

QString PDFReportRenderer::timecodeRangeText(const std::optional<std::string>& start,
                                             const std::optional<std::string>& end) {
    if (!start || start->empty()) {
        return QStringLiteral("\u2014");
    }
    if (end && !end->empty()) {
        return QString::fromStdString(*start + "-" + *end);
    }
    return QString::fromStdString(*start);
}

} // namespace brimvale
