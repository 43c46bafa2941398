/*
 * Paints a pill-shaped button that shows either its text or a symbol. Whether symbol_ is empty
 * decides both the size asked for and what is drawn, so sizeHint and paintEvent must test it
 * alike. The setters store their values and request the repaint, and setSymbol also asks for a new
 * layout. Clicks and the down state come from QAbstractButton.
 */
#include "ui/look/CapsuleButton.h"

#include "ui/look/FocusRing.h"
#include "ui/look/Icons.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace brimvale {

CapsuleButton::CapsuleButton(const QString& text, const QFont& font, int horizontalPadding,
                             int verticalPadding, QWidget* parent)
    : QAbstractButton(parent), horizontalPadding_(horizontalPadding), verticalPadding_(verticalPadding) {
    setText(text);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a mouse click does not give it the focus, so clicking shows no
    // ring.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleButton::setColors(const QColor& foreground, const QColor& background) {
    if (foreground == foreground_ && background == background_) {
        return;
    }
    foreground_ = foreground;
    background_ = background;
    update();
}

// An empty symbol brings the text back, since the text is kept while a symbol shows.
void CapsuleButton::setSymbol(const QString& symbol, QSize frame) {
    symbol_ = symbol;
    symbolFrame_ = frame;
    updateGeometry();
    update();
}

QSize CapsuleButton::sizeHint() const {
    // With a symbol the frame is the whole size and the paddings do not count. A text 40 wide and
    // 14 high with paddings 8 and 2 asks for 56 by 18.
    if (!symbol_.isEmpty()) {
        return symbolFrame_;
    }
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * horizontalPadding_,
            metrics.height() + 2 * verticalPadding_};
}

void CapsuleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(0.62);
    }
    const QRectF shape(rect());
    const double radius = shape.height() / 2;
    QPainterPath path;
    path.addRoundedRect(shape, radius, radius);
    QColor fill = background_;
    // Pressing makes the fill a tenth more opaque, capped at 1. This also gives the default
    // transparent background a faint dark fill while it is held.
    if (isDown()) {
        fill.setAlphaF(std::min(1.0f, fill.alphaF() + 0.1f));
    }
    painter.fillPath(path, fill);
    if (!symbol_.isEmpty()) {
        const int side = QFontMetrics(font()).ascent();
        const QPixmap picture = symbolPixmap(symbol_, foreground_, QSize(side, side), devicePixelRatioF());
        painter.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0), picture);
    } else {
        painter.setPen(foreground_);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
    if (hasFocus()) {
        QPainterPath ring;
        // The pen is 2 wide and centred on its path, so an inset of 1 puts the line on the
        // outermost 2 pixels without clipping. The radius shrinks by the same 1 to stay parallel
        // to the edge.
        ring.addRoundedRect(shape.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
        drawFocusRing(painter, ring, fill);
    }
}

} // namespace brimvale
