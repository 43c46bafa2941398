/*
 * Fills a widget's area with a rounded shape, inset by half a point so that the 1-point outline
 * stays inside.
 */
#include "ui/look/RoundedFill.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace brimvale {

void paintRoundedFill(QWidget* widget, const QColor& fill, const QColor& outline, double radius) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the inset height makes round ends: a widget 30 high gives 29 / 2 = 14.5.
    const double corner = radius < 0 ? shape.height() / 2 : radius;
    QPainterPath path;
    path.addRoundedRect(shape, corner, corner);
    painter.fillPath(path, fill);
    if (outline.alpha() > 0) {
        painter.setPen(QPen(outline, 1));
        painter.drawPath(path);
    }
}

} // namespace brimvale
