/*
 * Lays out and paints the label's text itself instead of leaving it to QLabel. linesFor() is the
 * one place that wraps and shortens; the height calculation, the painting and shownLines() all
 * call it, so they agree on the line count for the same width. Nothing is cached, so a new text,
 * font or width takes effect at the next call.
 */
#include "preview/ElidingLabel.h"

#include <QPainter>
#include <QTextLayout>

namespace brimvale {

ElidingLabel::ElidingLabel(Qt::TextElideMode mode, int maxLines, QWidget* parent)
    : QLabel(parent), mode_(mode), maxLines_(std::max(1, maxLines)) {
    setTextFormat(Qt::PlainText);
    // Ignoring the width hint lets a layout make the label narrower than its text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (maxLines_ > 1) {
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
}

// An explicit line break is subject to the same layout, and the result holds at least one entry,
// so the label keeps one line's height even with no text.
QStringList ElidingLabel::linesFor(int width) const {
    const QFontMetrics metrics(font());
    const QString whole = text();
    if (maxLines_ == 1) {
        return {metrics.elidedText(whole, mode_, width)};
    }
    QStringList lines;
    QTextLayout layout(whole, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The last permitted line takes all the remaining text and shortens it: with three lines,
        // two are wrapped whole and the third starts where the second ended. The given elide mode
        // applies to single-line labels only.
        if (lines.size() == maxLines_ - 1) {
            lines << metrics.elidedText(whole.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << whole.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.isEmpty() ? QStringList{QString()} : lines;
}

QStringList ElidingLabel::shownLines() const {
    return linesFor(contentsRect().width());
}

// Measures the whole text on one line, unshortened, plus the margins.
QSize ElidingLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return {metrics.horizontalAdvance(text()) + margins.left() + margins.right(),
            metrics.height() + margins.top() + margins.bottom()};
}

QSize ElidingLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return {10 + margins.left() + margins.right(),
            QFontMetrics(font()).height() + margins.top() + margins.bottom()};
}

int ElidingLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    // Wrapping must use the width inside the margins, as painting does, or the height could be a
    // line short.
    const auto lines = linesFor(width - margins.left() - margins.right());
    return static_cast<int>(lines.size()) * QFontMetrics(font()).lineSpacing() + margins.top() +
           margins.bottom();
}

void ElidingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect area = contentsRect();
    // The same line spacing as in heightForWidth(), so the painted lines fill the height asked
    // for.
    const int step = QFontMetrics(font()).lineSpacing();
    int top = area.top();
    for (const QString& line : linesFor(area.width())) {
        painter.drawText(QRect(area.left(), top, area.width(), step),
                         (alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, line);
        top += step;
    }
}

} // namespace brimvale
