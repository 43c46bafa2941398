/*
 * Strokes the given path with a two-unit accent pen and hands the painter back with the state it
 * came with.
 */
#include "ui/FocusRing.h"

#include "ui/Palette.h"

#include <QPainter>
#include <QPainterPath>

namespace brimvale {

void drawFocusRing(QPainter& painter, const QPainterPath& shape) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color(NamedColor::accent), 2));
    painter.drawPath(shape);
    painter.restore();
}

} // namespace brimvale
