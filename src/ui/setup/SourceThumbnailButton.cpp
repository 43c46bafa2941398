/*
 * Draws a fixed-size, rounded thumbnail that behaves as a button. setContent stores a picture, a
 * fallback symbol and its tint, then schedules a repaint; paintEvent prefers the picture, falls
 * back to the symbol, and puts the border and focus ring on top.
 */
#include "ui/setup/SourceThumbnailButton.h"

#include "ui/look/FocusRing.h"
#include "ui/look/Icons.h"
#include "ui/look/Palette.h"
#include "ui/text/PlainText.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>

namespace brimvale {

SourceThumbnailButton::SourceThumbnailButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(150, 84);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Open Media Preview"));
    setPlainToolTip(this, QStringLiteral("Open Media Preview"));
}

void SourceThumbnailButton::setContent(const QPixmap& picture, const QString& placeholderSymbol,
                                       const QColor& tint) {
    picture_ = picture;
    symbol_ = placeholderSymbol;
    tint_ = tint;
    update();
}

void SourceThumbnailButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, 8, 8);
    painter.fillPath(shape, color(NamedColor::white, 0.025));
    if (!picture_.isNull()) {
        // Fills the frame; what overflows is cut off.
        painter.save();
        painter.setClipPath(shape);
        // The inset frame is 149 by 83, so a square picture grows to 149 by 149 and loses 33
        // pixels at top and bottom.
        const QSizeF scaled = QSizeF(picture_.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(frame.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
        painter.drawPixmap(target, picture_, QRectF(picture_.rect()));
        // Lifts the clip, which would otherwise cut away the outer half of the border.
        painter.restore();
    } else if (!symbol_.isEmpty()) {
        const QRectF room = frame.adjusted(20, 20, -20, -20);
        // The room is 109 by 43, so the symbol gets a 43-pixel square.
        const int side = static_cast<int>(std::min(room.width(), room.height()));
        const QPixmap symbol = symbolPixmap(symbol_, tint_, QSize(side, side), devicePixelRatioF());
        painter.drawPixmap(QPointF(room.center().x() - side / 2.0, room.center().y() - side / 2.0), symbol);
    }
    painter.setPen(QPen(color(NamedColor::white, 0.10), 1));
    painter.drawPath(shape);
    if (hasFocus()) {
        QPainterPath ring;
        // One pixel further in, with the radius cut from 8 to 7 to keep the corners concentric.
        ring.addRoundedRect(frame.adjusted(1, 1, -1, -1), 7, 7);
        drawFocusRing(painter, ring);
    }
}

} // namespace brimvale
