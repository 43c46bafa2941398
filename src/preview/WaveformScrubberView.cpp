#include "preview/WaveformScrubberView.h"

#include "preview/PlayerPanelMapping.h"
#include "preview/PreviewLook.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace brimvale {

namespace {

constexpr double cornerRadius = 8;

} // namespace

WaveformScrubberView::WaveformScrubberView(QWidget* parent) : QWidget(parent) {
    setFixedHeight(stripHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Playback position"));
    setCursor(Qt::PointingHandCursor);
}

void WaveformScrubberView::setSamples(std::vector<float> samples) {
    if (samples != samples_) {
        samples_ = std::move(samples);
        update();
    }
}

void WaveformScrubberView::setProgress(double progress) {
    // NaN never equals itself: compare what is drawn.
    if (limitedFraction(progress) != limitedFraction(progress_)) {
        update();
    }
    progress_ = progress;
}

QSize WaveformScrubberView::sizeHint() const {
    return QSize(200, stripHeight);
}

QSize WaveformScrubberView::minimumSizeHint() const {
    return QSize(1, stripHeight);
}

void WaveformScrubberView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    fillPreviewRoundedRect(painter, bounds, cornerRadius, previewColor(PreviewTone::white, 0.06));

    QPainterPath clip;
    clip.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.save();
    painter.setClipPath(clip);
    painter.setPen(Qt::NoPen);
    painter.setBrush(previewColor(PreviewTone::white, 0.28));
    for (const QRectF& bar : waveformBars(samples_, bounds.width(), bounds.height())) {
        painter.drawRoundedRect(bar, 1.5, 1.5);
    }
    painter.restore();

    const double strip = std::max(bounds.width(), 1.0);
    const double played = strip * limitedFraction(progress_);
    fillPreviewRoundedRect(painter, QRectF(0, 0, played, bounds.height()), cornerRadius,
                           previewColor(PreviewTone::accent, 0.22));
    painter.fillRect(QRectF(scrubberPlayheadX(progress_, bounds.width()), 0, 2, bounds.height()),
                     previewColor(PreviewTone::accent));
}

void WaveformScrubberView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        seekTo(event->position().x());
    }
}

void WaveformScrubberView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        seekTo(event->position().x());
    }
}

void WaveformScrubberView::seekTo(double x) {
    if (onSeek_) {
        onSeek_(scrubberFraction(x, width()));
    }
}

} // namespace brimvale
