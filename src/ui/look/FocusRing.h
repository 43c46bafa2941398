#pragma once

#include <QColor>

class QPainter;
class QPainterPath;

namespace brimvale {

// The contrast ratio of two opaque colours (1 to 21), by their relative luminance.
double contrastRatio(const QColor& a, const QColor& b);

// The keyboard-focus outline's colour on `fill` (translucent fills are taken over the window's black):
// the accent colour, or white where the accent would not stand out from the fill, or black where
// neither would.
QColor focusRingColor(const QColor& fill);

// The keyboard-focus outline of the window's custom-drawn controls: a solid 2-point line inside `shape`,
// in the colour that stands out from `fill`.
void drawFocusRing(QPainter& painter, const QPainterPath& shape, const QColor& fill = Qt::black);

} // namespace brimvale
