/*
 * Paints a circular icon button of fixed size, whose fill brightens on hover and again on press.
 */
#include "ui/RoundIconButton.h"

#include "ui/FocusRing.h"
#include "ui/Icons.h"
#include "ui/Palette.h"

#include <QPainter>
#include <QPainterPath>

namespace brimvale {

RoundIconButton::RoundIconButton(const QString& symbol, const QColor& tint, int side, int symbolSide,
                                 QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), tint_(tint), side_(side), symbolSide_(symbolSide) {
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click leaves focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

QSize RoundIconButton::sizeHint() const {
    return {side_, side_};
}

void RoundIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color(NamedColor::white, isDown() ? 0.14 : (underMouse() ? 0.1 : 0.06)));
    painter.drawEllipse(QRectF(rect()));
    const QPixmap symbol = symbolPixmap(symbol_, tint_, QSize(symbolSide_, symbolSide_), devicePixelRatioF());
    // Centres the symbol: a side of 28 with a symbol of 13 gives an offset of 7.5.
    const QPointF origin((side_ - symbolSide_) / 2.0, (side_ - symbolSide_) / 2.0);
    painter.drawPixmap(origin, symbol);
    if (hasFocus()) {
        QPainterPath ring;
        // The inset keeps the two-unit pen, centred on the path, within the widget.
        ring.addEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        drawFocusRing(painter, ring);
    }
}

} // namespace brimvale
