/*
 * Draws a label's text within whatever width it is given, leaving the work to QLabel while the
 * text fits and cutting or breaking the lines here when it does not. Painting, the reported lines,
 * the height for a width and the shortened test all rest on the same fit check, so they agree with
 * each other. Nothing is cached: the lines are worked out again from the present text, font and
 * width at each call.
 */
#include "ui/text/ElidedLabel.h"

#include "ui/text/PlainText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>

namespace brimvale {

namespace {

// QLabel's margin() counts once per side, on top of the contents margins: 4 left, 4 right and a
// margin of 2 make 12.
int horizontalMargins(const QLabel& label) {
    const QMargins margins = label.contentsMargins();
    return margins.left() + margins.right() + 2 * label.margin();
}

// The text's lines broken to `width`, at word boundaries where a word fits and anywhere inside one
// that does not.
QStringList wrapAnywhere(const QString& text, const QFont& font, int width) {
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width decides how much text this line takes, so it must be set before the next
            // createLine(). A width of 0 or less is raised to 1.
            line.setLineWidth(std::max(width, 1));
            lines << paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        if (paragraph.isEmpty()) {
            lines << QString();
        }
    }
    return lines;
}

} // namespace

ElidedLabel::ElidedLabel(QWidget* parent, Qt::TextElideMode mode) : QLabel(parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

// Takes the full width, margins included. The qualified QLabel calls matter: this class's own
// minimumSizeHint() is capped at a few characters and would report a fit far too early.
bool ElidedLabel::fitsAsLabel(int width) const {
    if (wordWrap()) {
        // QLabel's least width with word wrap: its longest word.
        return QLabel::minimumSizeHint().width() <= width;
    }
    return QLabel::sizeHint().width() <= width;
}

// Takes the width inside the margins. Without word wrap each line is shortened on its own, so the
// number of lines stays the same.
QStringList ElidedLabel::linesFor(int contentWidth) const {
    if (wordWrap()) {
        return wrapAnywhere(text(), font(), contentWidth);
    }
    const QFontMetrics metrics(font());
    QStringList lines;
    for (const QString& line : text().split(QLatin1Char('\n'))) {
        lines << metrics.elidedText(line, mode_, std::max(contentWidth, 0));
    }
    return lines;
}

QStringList ElidedLabel::shownLines() const {
    if (fitsAsLabel(width())) {
        return text().split(QLatin1Char('\n'));
    }
    return linesFor(width() - horizontalMargins(*this));
}

// Wrapped text is broken rather than cut across, so only missing height can hide part of it.
bool ElidedLabel::isShortened() const {
    if (wordWrap()) {
        return height() < heightForWidth(width());
    }
    return !fitsAsLabel(width());
}

QSize ElidedLabel::minimumSizeHint() const {
    const QSize own = QLabel::minimumSizeHint();
    // Caps the width a layout must keep: with 40 as the cap, a text of 300 gives 40 and one of 20
    // keeps 20.
    const int least =
        QFontMetrics(font()).horizontalAdvance(QStringLiteral("MM\u2026")) + horizontalMargins(*this);
    return {std::min(own.width(), least), own.height()};
}

int ElidedLabel::heightForWidth(int width) const {
    if (!wordWrap() || fitsAsLabel(width)) {
        return QLabel::heightForWidth(width);
    }
    const QMargins margins = contentsMargins();
    const int lines = static_cast<int>(linesFor(width - horizontalMargins(*this)).size());
    // Three lines at a spacing of 16 with a margin of 2 and no contents margins give 52.
    return lines * QFontMetrics(font()).lineSpacing() + margins.top() + margins.bottom() + 2 * margin();
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    if (fitsAsLabel(width())) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QStringList lines = linesFor(area.width());
    const int lineHeight = QFontMetrics(font()).lineSpacing();
    const int textHeight = static_cast<int>(lines.size()) * lineHeight;
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    // Lines that find no room are left out rather than drawn over the neighbours.
    painter.setClipRect(rect());
    // Text taller than the area has no spare height, so it starts at the top and loses its last
    // lines. An area of 100 with 48 of text leaves 52, and centred text starts 26 down.
    const int spare = std::max(0, area.height() - textHeight);
    int top = area.top();
    if (align & Qt::AlignVCenter) {
        top += spare / 2;
    } else if (align & Qt::AlignBottom) {
        top += spare;
    }
    const Qt::Alignment horizontal = (align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
    for (const QString& line : lines) {
        style()->drawItemText(&painter, QRect(area.left(), top, area.width(), lineHeight), horizontal,
                              palette(), isEnabled(), line, foregroundRole());
        top += lineHeight;
    }
}

bool ElidedLabel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && isShortened()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), plainToolTip(text()), this);
        return true;
    }
    return QLabel::event(event);
}

} // namespace brimvale
