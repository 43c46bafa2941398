#pragma once

#include <QColor>

class QWidget;

namespace brimvale {

// Paints the whole of `widget` as a rounded rectangle of `fill`, stroked 1 point wide with `outline`
// unless that is transparent. A negative radius gives a capsule.
void paintRoundedFill(QWidget* widget, const QColor& fill, const QColor& outline, double radius);

} // namespace brimvale
