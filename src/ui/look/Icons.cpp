/*
 * Renders the application's svg and png resources into images at the screen's pixel density.
 * Symbols are drawn and then recoloured to one tint, while illustrations and the logo keep their
 * own colours. The svg paths share renderSvg, which works in device pixels and marks the image
 * with its ratio at the end. A missing or unreadable resource gives an empty result instead of an
 * error.
 */
#include "ui/look/Icons.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

namespace brimvale {

namespace {

QString symbolPath(const QString& name) {
    return QStringLiteral(":/icons/%1.svg").arg(name);
}

QImage renderSvg(QSvgRenderer& renderer, QSize size, qreal devicePixelRatio) {
    // Rounded up so that a fractional ratio does not cut off the edge: 13 at 1.5 is 19.5, so 20
    // pixels.
    const QSize pixels(static_cast<int>(std::ceil(size.width() * devicePixelRatio)),
                       static_cast<int>(std::ceil(size.height() * devicePixelRatio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The drawing is stretched over the whole image, so a caller that must keep the proportions
    // passes a size that already has them, as bundleImage does.
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    painter.end();
    // Set after painting; with the ratio set earlier, the painter would scale the pixel-sized
    // rectangle a second time.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

} // namespace

bool hasSymbol(const QString& name) {
    return !name.isEmpty() && QFile::exists(symbolPath(name));
}

QPixmap symbolPixmap(const QString& name, const QColor& tint, QSize size, qreal devicePixelRatio) {
    if (!hasSymbol(name) || size.isEmpty()) {
        return {};
    }
    QSvgRenderer renderer(symbolPath(name));
    if (!renderer.isValid()) {
        return {};
    }
    QImage image = renderSvg(renderer, size, devicePixelRatio);
    // The drawing's coverage, filled with the tint: every symbol is one colour.
    QPainter painter(&image);
    // SourceIn keeps the drawing's alpha, multiplied by the tint's, and takes the colour from the
    // tint. The image carries its ratio by now, so the rectangle is in logical pixels.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), tint);
    painter.end();
    return QPixmap::fromImage(image);
}

QIcon symbolIcon(const QString& name, const QColor& tint, QSize size) {
    QIcon icon;
    // Two densities let QIcon choose a sharp one. An unknown name adds only empty pixmaps, and the
    // icon stays null.
    icon.addPixmap(symbolPixmap(name, tint, size, 1.0));
    icon.addPixmap(symbolPixmap(name, tint, size, 2.0));
    return icon;
}

std::optional<QImage> bundleImage(const QString& name, QSize size, qreal devicePixelRatio) {
    if (size.isEmpty()) {
        return std::nullopt;
    }
    const QString svgPath = QStringLiteral(":/illustrations/%1.svg").arg(name);
    if (QFile::exists(svgPath)) {
        QSvgRenderer renderer(svgPath);
        if (renderer.isValid()) {
            // A drawing of 200 by 100 fitted into 50 by 50 becomes 50 by 25. An svg that does not
            // load, or fits to nothing, falls through to the png.
            const QSize fitted = renderer.defaultSize().scaled(size, Qt::KeepAspectRatio);
            if (!fitted.isEmpty()) {
                return renderSvg(renderer, fitted, devicePixelRatio);
            }
        }
    }
    QImage png(QStringLiteral(":/illustrations/%1.png").arg(name));
    if (png.isNull()) {
        return std::nullopt;
    }
    // Scaled in device pixels, then marked with the ratio: 400 by 200 into a size of 100 at ratio
    // 2 gives 200 by 100 pixels, shown as 100 by 50.
    QImage scaled = png.scaled(size * devicePixelRatio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(devicePixelRatio);
    return scaled;
}

QIcon applicationIcon() {
    QSvgRenderer renderer(QStringLiteral(":/brimvale.svg"));
    QIcon icon;
    if (!renderer.isValid()) {
        return icon;
    }
    for (const int side : {16, 32, 48, 64, 128, 256, 512}) {
        icon.addPixmap(QPixmap::fromImage(renderSvg(renderer, QSize(side, side), 1.0)));
    }
    return icon;
}

} // namespace brimvale
