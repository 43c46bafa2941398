/*
 * Shows a resource picture centred and limited in height, or a symbol when bundleImage() yields
 * none. The image is requested for the size at hand in both measuring and painting, so the height
 * offered to layouts follows the picture's proportions. shrinksToFit_ switches between a height
 * tied to the width and a flexible one that layouts may squeeze.
 */
#include "ui/look/ScalableBundleIllustration.h"

#include "ui/look/Icons.h"
#include "ui/look/Palette.h"

#include <QPainter>

namespace brimvale {

ScalableBundleIllustration::ScalableBundleIllustration(const QString& resourceName, int maxHeight,
                                                       const QString& fallbackSystemName, QWidget* parent)
    : QWidget(parent), resourceName_(resourceName), maxHeight_(maxHeight),
      fallbackSystemName_(fallbackSystemName) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ScalableBundleIllustration::setOpacity(double opacity) {
    if (opacity != opacity_) {
        opacity_ = opacity;
        update();
    }
}

bool ScalableBundleIllustration::usesFallback() const {
    return !bundleImage(resourceName_, QSize(maxHeight_, maxHeight_));
}

void ScalableBundleIllustration::setShrinksToFit(bool shrinks) {
    shrinksToFit_ = shrinks;
    QSizePolicy policy = sizePolicy();
    // Kept in step with hasHeightForWidth(), which reads the same flag.
    policy.setHeightForWidth(!shrinks);
    setSizePolicy(policy);
    updateGeometry();
}

QSize ScalableBundleIllustration::sizeHint() const {
    if (shrinksToFit_) {
        // The height is measured at the width the widget can really get: with a maxHeight_ of 100
        // that is 200, or less if the maximum width is smaller.
        return {maxHeight_ * 2, heightForWidth(std::min(maximumWidth(), maxHeight_ * 2))};
    }
    return {maxHeight_ * 2, maxHeight_};
}

QSize ScalableBundleIllustration::minimumSizeHint() const {
    // A zero minimum is what lets a layout shrink the picture when room is short.
    return shrinksToFit_ ? QSize(0, 0) : QWidget::minimumSizeHint();
}

int ScalableBundleIllustration::heightForWidth(int width) const {
    const auto image = bundleImage(resourceName_, QSize(width, maxHeight_));
    return image ? std::min(maxHeight_, static_cast<int>(image->deviceIndependentSize().height()))
                 : maxHeight_;
}

void ScalableBundleIllustration::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(opacity_);
    // In a widget taller than maxHeight_, the picture stays in the top band of that height.
    const QRect area(0, 0, width(), std::min(height(), maxHeight_));
    painter.setClipRect(rect());
    if (const auto image = bundleImage(resourceName_, area.size(), devicePixelRatioF())) {
        const QSizeF size = image->deviceIndependentSize();
        const QPointF origin(area.x() + (area.width() - size.width()) / 2,
                             area.y() + (area.height() - size.height()) / 2);
        painter.drawImage(origin, *image);
        return;
    }
    // An area of 200 by 100 leaves 160 by 60, so the symbol is 60 square and starts at 20 + 50 =
    // 70 from the left.
    const QRect padded = area.adjusted(20, 20, -20, -20);
    const int side = std::min(padded.width(), padded.height());
    // An area of 40 points or less either way has no room left inside the padding, and nothing is
    // drawn.
    if (side <= 0) {
        return;
    }
    const QPixmap symbol = symbolPixmap(fallbackSystemName_, color(NamedColor::secondary), QSize(side, side),
                                        devicePixelRatioF());
    painter.drawPixmap(
        QPointF(padded.x() + (padded.width() - side) / 2.0, padded.y() + (padded.height() - side) / 2.0),
        symbol);
}

} // namespace brimvale
