#pragma once

class QPainter;
class QPainterPath;

namespace brimvale {

// The keyboard-focus outline of the window's custom-drawn controls: a solid accent line inside `shape`.
void drawFocusRing(QPainter& painter, const QPainterPath& shape);

} // namespace brimvale
