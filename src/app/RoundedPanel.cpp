/*
 * Paints a filled rounded rectangle with an optional outline, repainting when the outline changes.
 */
#include "app/RoundedPanel.h"

#include <QPainter>
#include <QPainterPath>

namespace brimvale {

RoundedPanel::RoundedPanel(QColor fill, double radius, QWidget* parent)
    : QFrame(parent), fill_(fill), radius_(radius) {}

void RoundedPanel::setOutline(std::optional<QColor> outline) {
    outline_ = outline;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-unit inset centres the 1-wide pen inside the widget: at 100 by 40 the path runs
    // from 0.5 to 99.5 and 0.5 to 39.5, so no edge is clipped.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    painter.fillPath(path, fill_);
    if (outline_) {
        painter.setPen(QPen(*outline_, 1));
        painter.drawPath(path);
    }
}

} // namespace brimvale
