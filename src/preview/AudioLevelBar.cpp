#include "preview/AudioLevelBar.h"

#include "preview/PreviewLook.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

namespace brimvale {

namespace {

constexpr int barHeight = 10;
constexpr double cornerRadius = 4;

} // namespace

AudioLevelBar::AudioLevelBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AudioLevelBar::setLevel(double fill, double peak) {
    if (fill != fill_ || peak != peak_) {
        fill_ = fill;
        peak_ = peak;
        update();
    }
}

QSize AudioLevelBar::sizeHint() const {
    return QSize(160, barHeight);
}

QSize AudioLevelBar::minimumSizeHint() const {
    return QSize(20, barHeight);
}

void AudioLevelBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double width = rect().width();
    const double height = rect().height();
    fillPreviewRoundedRect(painter, rect(), cornerRadius, previewColor(PreviewTone::white, 0.06));

    // The gradient spans the level itself, so a quiet level is green to red over its own length.
    const QRectF level(0, 0, std::max(fill_ * width, 2.0), height);
    QLinearGradient gradient(level.topLeft(), level.topRight());
    gradient.setColorAt(0, previewColor(PreviewTone::green));
    gradient.setColorAt(0.5, previewColor(PreviewTone::yellow));
    gradient.setColorAt(1, previewColor(PreviewTone::red));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(level, cornerRadius, cornerRadius);

    painter.fillRect(QRectF(std::max(peak_ * width - 1, 0.0), 0, 2, height),
                     previewColor(PreviewTone::white, 0.9));
}

} // namespace brimvale
