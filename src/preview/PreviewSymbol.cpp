/*
 * Draws the preview window's symbols as vector shapes. symbolPath builds a shape on a fixed grid,
 * paintPreviewSymbol scales it into a box and fills it with one colour, and the pixmap and icon
 * functions render through that. Painting fills and uses no pen, so lines and outlines are first
 * turned into filled shapes by the stroking helpers. placeholderSymbol and previewSymbolName only
 * map enum values.
 */
#include "preview/PreviewSymbol.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace brimvale {

namespace {

// Every symbol is drawn on a 24 by 24 grid.
constexpr double grid = 24;

QPainterPath triangle(QPointF a, QPointF b, QPointF c) {
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(b);
    path.lineTo(c);
    path.closeSubpath();
    return path;
}

// The box ends at x 7 and the cone starts at x 6, so they overlap. simplified turns them into a
// path without crossing edges, which speakerSlashFill can then cut.
QPainterPath speakerBody() {
    QPainterPath path;
    path.addRoundedRect(QRectF(2.5, 8.5, 4.5, 7), 1, 1);
    path.addPolygon(QPolygonF({QPointF(6, 8.5), QPointF(12, 4), QPointF(12, 20), QPointF(6, 15.5)}));
    path.closeSubpath();
    return path.simplified();
}

QPainterPath strokedArc(QPointF centre, double radius, double width) {
    QPainterPath arc;
    const QRectF bounds(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // Angles start at three o'clock and run counter-clockwise, so 45 to -45 is the quarter circle
    // facing right. arcMoveTo is needed first, because arcTo would otherwise draw a line from the
    // path's current point to the arc.
    arc.arcMoveTo(bounds, 45);
    arc.arcTo(bounds, 45, -90);
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    return stroker.createStroke(arc);
}

// The width is in grid units, and each round cap adds half of it beyond the end point.
QPainterPath strokedLine(QPointF from, QPointF to, double width) {
    QPainterPath line;
    line.moveTo(from);
    line.lineTo(to);
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    return stroker.createStroke(line);
}

QPainterPath outlinedRoundedRect(const QRectF& rect, double radius, double width) {
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    // The stroke is centred on the rectangle's edge, so a width of 1.6 reaches 0.8 outside rect.
    return stroker.createStroke(shape);
}

QPainterPath symbolPath(PreviewSymbol symbol) {
    QPainterPath path;
    // With winding fill, overlapping pieces that run the same way form one solid area; the default
    // odd-even rule would leave holes where two strokes cross.
    path.setFillRule(Qt::WindingFill);
    switch (symbol) {
    case PreviewSymbol::film:
        path.addPath(outlinedRoundedRect(QRectF(5, 2.5, 14, 19), 2, 1.6));
        path.addPath(strokedLine(QPointF(8.5, 2.5), QPointF(8.5, 21.5), 1.4));
        path.addPath(strokedLine(QPointF(15.5, 2.5), QPointF(15.5, 21.5), 1.4));
        // The height of 19 split into five gives the 3.8 step, so the four marks sit at 6.3, 10.1,
        // 13.9 and 17.7.
        for (int hole = 1; hole < 5; ++hole) {
            path.addPath(strokedLine(QPointF(5, 2.5 + hole * 3.8), QPointF(8.5, 2.5 + hole * 3.8), 1.2));
            path.addPath(strokedLine(QPointF(15.5, 2.5 + hole * 3.8), QPointF(19, 2.5 + hole * 3.8), 1.2));
        }
        break;
    case PreviewSymbol::waveform: {
        const double heights[] = {6, 12, 20, 10, 16, 8, 4};
        // Bars stand every 3 units from x 3 to 21, centred on y 12: the tallest, 20, runs from 2
        // to 22 before its caps.
        for (int i = 0; i < 7; ++i) {
            const double x = 3 + i * 3;
            path.addPath(strokedLine(QPointF(x, 12 - heights[i] / 2), QPointF(x, 12 + heights[i] / 2), 1.6));
        }
        break;
    }
    case PreviewSymbol::playRectangle:
        path.addPath(outlinedRoundedRect(QRectF(2.5, 4.5, 19, 15), 3, 1.6));
        path.addPath(triangle(QPointF(10, 8.5), QPointF(15.5, 12), QPointF(10, 15.5)));
        break;
    case PreviewSymbol::photo: {
        path.addPath(outlinedRoundedRect(QRectF(2.5, 4.5, 19, 15), 2.5, 1.6));
        path.addEllipse(QPointF(8, 9.5), 1.8, 1.8);
        QPainterPath hills;
        hills.moveTo(4, 18);
        hills.lineTo(9.5, 12.5);
        hills.lineTo(12.5, 15.5);
        hills.lineTo(15.5, 11.5);
        hills.lineTo(20, 18);
        hills.closeSubpath();
        path.addPath(hills);
        break;
    }
    case PreviewSymbol::filmStack:
        path.addPath(outlinedRoundedRect(QRectF(3, 8.5, 18, 12.5), 2, 1.6));
        path.addPath(strokedLine(QPointF(5.5, 5.8), QPointF(18.5, 5.8), 1.6));
        path.addPath(strokedLine(QPointF(8, 3.2), QPointF(16, 3.2), 1.6));
        for (int hole = 0; hole < 4; ++hole) {
            path.addRect(QRectF(5.2 + hole * 4, 10.5, 1.6, 1.6));
            path.addRect(QRectF(5.2 + hole * 4, 17.4, 1.6, 1.6));
        }
        break;
    case PreviewSymbol::playCircleFill:
        // Odd-even fill makes the triangle inside the disc a hole, so the background shows through
        // it.
        path.setFillRule(Qt::OddEvenFill);
        path.addEllipse(QPointF(12, 12), 10, 10);
        path.addPath(triangle(QPointF(9.5, 7.5), QPointF(16.5, 12), QPointF(9.5, 16.5)));
        break;
    case PreviewSymbol::waveformCircleFill: {
        QPainterPath disc;
        disc.addEllipse(QPointF(12, 12), 10, 10);
        QPainterPath bars;
        const double heights[] = {3, 7, 11, 6, 9, 4};
        for (int i = 0; i < 6; ++i) {
            const double h = heights[i];
            bars.addRoundedRect(QRectF(6.1 + i * 2.2, 12 - h / 2, 1.3, h), 0.65, 0.65);
        }
        // The bars are cut out of the disc and show the background. Their 0.65 radius is half the
        // 1.3 width, which rounds the ends.
        path = disc.subtracted(bars);
        break;
    }
    case PreviewSymbol::backwardEndFill:
        path.addRoundedRect(QRectF(4, 5, 2.6, 14), 1, 1);
        path.addPath(triangle(QPointF(20, 5), QPointF(8.5, 12), QPointF(20, 19)));
        break;
    case PreviewSymbol::backwardFill:
        path.addPath(triangle(QPointF(12, 6), QPointF(2.5, 12), QPointF(12, 18)));
        path.addPath(triangle(QPointF(21.5, 6), QPointF(12, 12), QPointF(21.5, 18)));
        break;
    case PreviewSymbol::playFill:
        path.addPath(triangle(QPointF(6.5, 4), QPointF(20, 12), QPointF(6.5, 20)));
        break;
    case PreviewSymbol::pauseFill:
        path.addRoundedRect(QRectF(6, 4.5, 4, 15), 1, 1);
        path.addRoundedRect(QRectF(14, 4.5, 4, 15), 1, 1);
        break;
    case PreviewSymbol::forwardFill:
        path.addPath(triangle(QPointF(2.5, 6), QPointF(12, 12), QPointF(2.5, 18)));
        path.addPath(triangle(QPointF(12, 6), QPointF(21.5, 12), QPointF(12, 18)));
        break;
    case PreviewSymbol::speakerWave2Fill:
        path.addPath(speakerBody());
        path.addPath(strokedArc(QPointF(12, 12), 4, 1.8));
        path.addPath(strokedArc(QPointF(12, 12), 8, 1.8));
        break;
    case PreviewSymbol::speakerSlashFill:
        // The slash cuts a gap through the speaker before it is drawn over it.
        path.addPath(speakerBody().subtracted(strokedLine(QPointF(3, 3), QPointF(21, 21), 4)));
        // The gap is 4 wide and the slash 1.8, which leaves 1.1 clear on either side.
        path.addPath(strokedLine(QPointF(3, 3), QPointF(21, 21), 1.8));
        path.addPath(
            strokedArc(QPointF(12, 12), 8, 1.8).subtracted(strokedLine(QPointF(3, 3), QPointF(21, 21), 4)));
        break;
    }
    return path;
}

} // namespace

PreviewSymbol placeholderSymbol(SourcePreviewMediaKind kind) {
    switch (kind) {
    case SourcePreviewMediaKind::audio:
        return PreviewSymbol::waveform;
    case SourcePreviewMediaKind::photo:
        return PreviewSymbol::photo;
    case SourcePreviewMediaKind::video:
        break;
    }
    return PreviewSymbol::filmStack;
}

QString previewSymbolName(PreviewSymbol symbol) {
    switch (symbol) {
    case PreviewSymbol::film:
        return QStringLiteral("film");
    case PreviewSymbol::waveform:
        return QStringLiteral("waveform");
    case PreviewSymbol::playRectangle:
        return QStringLiteral("play.rectangle");
    case PreviewSymbol::photo:
        return QStringLiteral("photo");
    case PreviewSymbol::filmStack:
        return QStringLiteral("film.stack");
    case PreviewSymbol::playCircleFill:
        return QStringLiteral("play.circle.fill");
    case PreviewSymbol::waveformCircleFill:
        return QStringLiteral("waveform.circle.fill");
    case PreviewSymbol::backwardEndFill:
        return QStringLiteral("backward.end.fill");
    case PreviewSymbol::backwardFill:
        return QStringLiteral("backward.fill");
    case PreviewSymbol::playFill:
        return QStringLiteral("play.fill");
    case PreviewSymbol::pauseFill:
        return QStringLiteral("pause.fill");
    case PreviewSymbol::forwardFill:
        return QStringLiteral("forward.fill");
    case PreviewSymbol::speakerWave2Fill:
        return QStringLiteral("speaker.wave.2.fill");
    case PreviewSymbol::speakerSlashFill:
        return QStringLiteral("speaker.slash.fill");
    }
    return {};
}

void paintPreviewSymbol(QPainter& painter, PreviewSymbol symbol, const QRectF& box, const QColor& tint) {
    const double side = std::min(box.width(), box.height());
    // Written this way the test also stops on NaN. A side of zero must not reach the scale below,
    // where it would collapse the drawing.
    if (!(side > 0)) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The largest centred square is used: a 48 by 24 box has side 24 and starts 12 units in.
    // Translation comes before scaling so that the offset stays in the box's units.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / grid, side / grid);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawPath(symbolPath(symbol));
    painter.restore();
}

QPixmap previewSymbolPixmap(PreviewSymbol symbol, const QColor& tint, QSize size, qreal devicePixelRatio) {
    if (size.isEmpty()) {
        return {};
    }
    // Rounding up gives a fractional ratio enough pixels: 15 at 1.5 needs 22.5 and gets 23.
    QPixmap pixmap(QSize(static_cast<int>(std::ceil(size.width() * devicePixelRatio)),
                         static_cast<int>(std::ceil(size.height() * devicePixelRatio))));
    // Set before the painter is created, so that painting uses logical coordinates and the box
    // below can be given as size rather than in pixels.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap holds undefined pixels, and the symbol covers only part of them.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintPreviewSymbol(painter, symbol, QRectF(QPointF(0, 0), QSizeF(size)), tint);
    return pixmap;
}

QIcon previewSymbolIcon(PreviewSymbol symbol, const QColor& tint, QSize size) {
    QIcon icon;
    // Both pixmaps have the same logical size; QIcon picks the one that suits the screen's pixel
    // ratio.
    icon.addPixmap(previewSymbolPixmap(symbol, tint, size, 1.0));
    icon.addPixmap(previewSymbolPixmap(symbol, tint, size, 2.0));
    return icon;
}

} // namespace brimvale
