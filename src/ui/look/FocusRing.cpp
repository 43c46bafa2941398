/*
 * Picks and draws a keyboard-focus outline that stands out from what lies beneath it. A
 * translucent fill is first flattened onto black, then candidate colours are compared with it by
 * contrast ratio.
 */
#include "ui/look/FocusRing.h"

#include "ui/look/Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace brimvale {

namespace {

// The contrast a focus ring needs against what it is drawn on (as for any control's outline).
constexpr double ringContrast = 3.0;

// Undoes the sRGB curve for a channel from 0 to 1, because luminance adds up light, not stored
// values: 0.5 becomes about 0.21.
double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour) {
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

QColor overBlack(const QColor& colour) {
    const double alpha = colour.alphaF();
    return QColor::fromRgbF(static_cast<float>(colour.redF() * alpha),
                            static_cast<float>(colour.greenF() * alpha),
                            static_cast<float>(colour.blueF() * alpha));
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 keeps the ratio finite on black: white on black is 1.05 / 0.05 = 21. Taking max
    // over min makes the order of the arguments irrelevant.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor focusRingColor(const QColor& fill) {
    const QColor under = overBlack(fill);
    // The order is the preference. On an accent fill the accent has a ratio of 1, so white wins
    // with about 3.6. On the palette's orange the accent gets about 1.8 and white about 2.1, so
    // the ring is black.
    for (const QColor& candidate : {color(NamedColor::accent), QColor(Qt::white)}) {
        if (contrastRatio(candidate, under) >= ringContrast) {
            return candidate;
        }
    }
    return Qt::black;
}

void drawFocusRing(QPainter& painter, const QPainterPath& shape, const QColor& fill) {
    // The caller's pen, brush and render hints come back after the ring is drawn.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(focusRingColor(fill), 2));
    painter.drawPath(shape);
    painter.restore();
}

} // namespace brimvale
