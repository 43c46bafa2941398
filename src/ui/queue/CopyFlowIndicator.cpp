/*
 * Draws a small fixed-size strip with three packets between two end dots and repaints it on a
 * timer while it should move. setState stores the two flags, and updateTimer starts the timer only
 * when the strip is not paused, motion is not reduced and the widget is visible. A tick merely
 * requests a repaint; paintEvent works out the packet positions from the clock, so no animation
 * state is kept between frames.
 */
#include "ui/queue/CopyFlowIndicator.h"

#include "ui/look/MotionPreference.h"
#include "ui/look/Palette.h"
#include "ui/look/StatusVisuals.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace brimvale {

CopyFlowIndicator::CopyFlowIndicator(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setFixedSize(78, 16);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void CopyFlowIndicator::setState(bool isVerifying, bool isPaused) {
    if (isVerifying != isVerifying_ || isPaused != isPaused_) {
        isVerifying_ = isVerifying;
        isPaused_ = isPaused;
        update();
    }
    // Runs even when both flags are unchanged, so that a new answer from reduceMotion() takes
    // effect here too.
    updateTimer();
}

bool CopyFlowIndicator::isAnimating() const {
    return timer_->isActive();
}

void CopyFlowIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateTimer();
}

void CopyFlowIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_->stop();
}

void CopyFlowIndicator::updateTimer() {
    if (!isPaused_ && !reduceMotion() && isVisible()) {
        timer_->start();
    } else {
        timer_->stop();
    }
}

void CopyFlowIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NamedColor tint = isVerifying_ ? NamedColor::mint : NamedColor::orange;
    const double w = width();
    const double midY = height() / 2.0;
    painter.setPen(QPen(color(tint, 0.22), 1));
    painter.drawLine(QPointF(6, midY), QPointF(w - 6, midY));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color(tint, 0.8));
    painter.drawEllipse(QPointF(6, midY), 3, 3);
    painter.drawEllipse(QPointF(w - 6, midY), 3, 3);
    // Milliseconds since midnight UTC as seconds with their fraction, so t stays below 86400.
    // Because it is clock time and not a tick count, a late tick does not slow the packets.
    const double t = static_cast<double>(QDateTime::currentMSecsSinceEpoch() % 86'400'000) / 1000.0;
    const double phase = flowPhase(isPaused_, reduceMotion(), t);
    painter.setBrush(color(tint, isPaused_ ? 0.25 : 0.95));
    for (int k = 0; k < 3; ++k) {
        QPainterPath packet;
        packet.addRoundedRect(QRectF(flowPacketX(phase, k, w), midY - 2, 4, 4), 1, 1);
        painter.drawPath(packet);
    }
}

} // namespace brimvale
