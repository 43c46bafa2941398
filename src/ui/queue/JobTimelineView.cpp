/*
 * Paints the timeline strip from a stored copy of the five steps. setSteps() replaces the copy and
 * asks for a new layout and repaint; minimumSizeHint() and paintEvent() then measure the same
 * titles with the same fonts. Their width sums have to agree, or the strip would not fit the size
 * it asks for.
 */
#include "ui/queue/JobTimelineView.h"

#include "ui/look/Palette.h"
#include "ui/look/TextStyle.h"
#include "ui/text/PlainText.h"

#include <QFontMetrics>
#include <QPainter>

namespace brimvale {

namespace {

constexpr int dotSide = 9;
constexpr int dotToTitle = 6;
constexpr int connectorPadding = 8;

} // namespace

// The strip takes any extra width, which goes into the connectors, while its height stays at the
// size hint.
JobTimelineView::JobTimelineView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void JobTimelineView::setSteps(const std::array<JobTimelineStep, 5>& steps) {
    // Unchanged steps cost no layout or repaint, so callers may pass them on every refresh.
    if (steps == steps_) {
        return;
    }
    steps_ = steps;
    QStringList names;
    for (const JobTimelineStep& step : steps_) {
        names << displayText(step.title) + (step.isCurrent    ? QStringLiteral(" (current)")
                                            : step.isComplete ? QStringLiteral(" (complete)")
                                                              : QString());
    }
    setAccessibleName(QStringLiteral("Progress steps: ") + names.join(QStringLiteral(", ")));
    // New titles, or a current step that moves and so changes which title is bold, alter the width
    // the strip needs.
    updateGeometry();
    update();
}

QFont JobTimelineView::titleFont(const JobTimelineStep& step) const {
    return textFont(TextStyle::caption2, step.isCurrent ? QFont::Bold : QFont::DemiBold);
}

QSize JobTimelineView::minimumSizeHint() const {
    // The 4 covers a margin of 2 at each end; painting starts at x = 2 to match.
    int width = 4;
    for (const JobTimelineStep& step : steps_) {
        width +=
            dotSide + dotToTitle + QFontMetrics(titleFont(step)).horizontalAdvance(displayText(step.title));
    }
    // Four connectors lie between five steps, each with padding on both sides: 4 * 2 * 8 = 64.
    width += 4 * 2 * connectorPadding;
    const int height =
        std::max(dotSide + 4, QFontMetrics(textFont(TextStyle::caption2, QFont::Bold)).height()) + 8;
    return {width, height};
}

QSize JobTimelineView::sizeHint() const {
    return minimumSizeHint();
}

void JobTimelineView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    std::array<int, 5> cellWidths{};
    int used = 4;
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        // The same sum as in minimumSizeHint(); change both together.
        cellWidths[i] = dotSide + dotToTitle +
                        QFontMetrics(titleFont(steps_[i])).horizontalAdvance(displayText(steps_[i].title));
        used += cellWidths[i];
    }
    // The connectors share what the cells leave.
    const double connector = std::max(0.0, (width() - used) / 4.0);
    const double midY = height() / 2.0;
    double x = 2;
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        const JobTimelineStep& step = steps_[i];
        const QColor tint = step.color.toColor();
        const QRectF dot(x, midY - dotSide / 2.0, dotSide, dotSide);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawEllipse(dot);
        if (step.isCurrent) {
            // A pen of width 4 is centered on the dot's edge, so the halo reaches 2 beyond it and
            // just fits the left margin.
            QColor halo = tint;
            halo.setAlphaF(halo.alphaF() * 0.75f);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(halo, 4));
            painter.drawEllipse(dot);
        }
        painter.setFont(titleFont(step));
        painter.setPen((step.isComplete || step.isCurrent) ? tint : color(NamedColor::secondary));
        const QRectF title(x + dotSide + dotToTitle, 0, cellWidths[i] - dotSide - dotToTitle, height());
        painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, displayText(step.title));
        x += cellWidths[i];
        if (i + 1 < steps_.size()) {
            // A connector is lit when the step on either side of it is complete.
            const bool lit = step.isComplete || steps_[i + 1].isComplete;
            // At the minimum width a connector gets 64 / 4 = 16, all of it padding, so no line is
            // drawn. With 40 more it gets 26 and the line is 10 long.
            const double length = connector - 2 * connectorPadding;
            if (length > 0) {
                painter.fillRect(QRectF(x + connectorPadding, midY - 0.5, length, 1),
                                 lit ? color(NamedColor::accent, 0.38) : color(NamedColor::white, 0.1));
            }
            x += connector;
        }
    }
}

} // namespace brimvale
