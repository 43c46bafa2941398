/*
 * Paints line symbols with a painter, all from fractions of one side length, so that a symbol
 * keeps its proportions at any size. A media kind is first mapped to a symbol, which is then drawn
 * straight onto a widget's painter or into a transparent pixmap. Both ways end in
 * drawClipSymbol(), which sets the pen once for every shape and gives the painter back as it found
 * it.
 */
#include "preview/ClipSymbol.h"

#include <QPainter>
#include <QPainterPath>
#include <array>

namespace brimvale {

namespace {

// A strip of film with its perforations, in a square of `side`.
void drawFilm(QPainter& painter, const QRectF& frame) {
    const qreal radius = frame.width() * 0.12;
    painter.drawRoundedRect(frame, radius, radius);
    const qreal lane = frame.width() * 0.2;
    painter.drawLine(QPointF(frame.left() + lane, frame.top()), QPointF(frame.left() + lane, frame.bottom()));
    painter.drawLine(QPointF(frame.right() - lane, frame.top()),
                     QPointF(frame.right() - lane, frame.bottom()));
    // Fifths of the height with marks at the first to fourth give four rungs in each lane and none
    // on the frame's own edges: a frame 100 tall has them at 20, 40, 60 and 80.
    const qreal hole = frame.height() / 5;
    for (int index = 1; index < 5; ++index) {
        const qreal y = frame.top() + hole * index;
        painter.drawLine(QPointF(frame.left(), y), QPointF(frame.left() + lane, y));
        painter.drawLine(QPointF(frame.right() - lane, y), QPointF(frame.right(), y));
    }
}

} // namespace

ClipSymbol placeholderSymbol(SourcePreviewMediaKind kind) {
    switch (kind) {
    case SourcePreviewMediaKind::audio:
        return ClipSymbol::waveform;
    case SourcePreviewMediaKind::photo:
        return ClipSymbol::photo;
    case SourcePreviewMediaKind::video:
        break;
    }
    // Video leaves the switch to end here, which also gives a value outside the enumeration a
    // symbol.
    return ClipSymbol::filmStack;
}

void drawClipSymbol(QPainter& painter, ClipSymbol symbol, const QRectF& box, qreal side,
                    const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the symbol but stays at least 1 wide: side 56 gives 4, while side 10
    // would give about 0.7 and gets 1.
    QPen pen(colour, std::max(1.0, side / 14));
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QRectF square(0, 0, side, side);
    square.moveCenter(box.center());
    switch (symbol) {
    case ClipSymbol::film:
        drawFilm(painter, square.adjusted(side * 0.15, 0, -side * 0.15, 0));
        break;
    case ClipSymbol::filmStack: {
        // The front frame leaves room above and to the right for the edge of the one behind. With
        // side 100 it spans 10 to 78 across and 22 to 100 down, and the back edge runs along 11 at
        // the top and 89 at the right.
        const QRectF front = square.adjusted(side * 0.1, side * 0.22, -side * 0.22, 0);
        drawFilm(painter, front);
        QPainterPath back;
        back.moveTo(front.left() + side * 0.12, front.top() - side * 0.11);
        back.lineTo(front.right() + side * 0.11, front.top() - side * 0.11);
        back.lineTo(front.right() + side * 0.11, front.bottom() - side * 0.12);
        painter.drawPath(back);
        break;
    }
    case ClipSymbol::waveform: {
        constexpr std::array<qreal, 7> heights{0.3, 0.6, 0.95, 0.5, 0.8, 0.4, 0.2};
        const qreal step = side / static_cast<qreal>(heights.size());
        for (std::size_t index = 0; index < heights.size(); ++index) {
            // Each bar stands in the middle of its slot: side 70 gives slots of 10 and bars at 5,
            // 15 and so on to 65.
            const qreal x = square.left() + step * (static_cast<qreal>(index) + 0.5);
            const qreal half = side * heights[index] / 2;
            painter.drawLine(QPointF(x, square.center().y() - half), QPointF(x, square.center().y() + half));
        }
        break;
    }
    case ClipSymbol::photo: {
        const QRectF frame = square.adjusted(0, side * 0.15, 0, -side * 0.15);
        painter.drawRoundedRect(frame, side * 0.1, side * 0.1);
        QPainterPath hills;
        hills.moveTo(frame.left() + side * 0.1, frame.bottom() - side * 0.1);
        hills.lineTo(frame.left() + side * 0.4, frame.top() + frame.height() * 0.45);
        hills.lineTo(frame.left() + side * 0.6, frame.bottom() - side * 0.25);
        hills.lineTo(frame.left() + side * 0.72, frame.top() + frame.height() * 0.6);
        hills.lineTo(frame.right() - side * 0.1, frame.bottom() - side * 0.1);
        painter.drawPath(hills);
        painter.drawEllipse(QPointF(frame.right() - side * 0.25, frame.top() + side * 0.2), side * 0.07,
                            side * 0.07);
        break;
    }
    }
    painter.restore();
}

QPixmap clipSymbolPixmap(ClipSymbol symbol, qreal side, const QColor& colour, qreal devicePixelRatio) {
    // Rounding up and adding two pixels leaves a margin for strokes on the square's edge: side 24
    // at ratio 1.5 needs 36 pixels and gets 38.
    const int pixels = static_cast<int>(std::ceil(side * devicePixelRatio)) + 2;
    QPixmap pixmap(pixels, pixels);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's pixels are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // With the ratio set, the painter works in logical units, so the box is the pixel size divided
    // back.
    const qreal logical = pixels / devicePixelRatio;
    drawClipSymbol(painter, symbol, QRectF(0, 0, logical, logical), side, colour);
    return pixmap;
}

} // namespace brimvale
