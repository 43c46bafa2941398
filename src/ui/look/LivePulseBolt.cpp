/*
 * Draws a tinted bolt whose scale and opacity follow the time of day. The timer merely asks for
 * repaints; paintEvent reads the clock and gets the current look from pulseBoltAppearance. A late
 * or lost tick therefore does not slow the pulse, and bolts painted at the same moment are in
 * step.
 */
#include "ui/look/LivePulseBolt.h"

#include "ui/look/Icons.h"
#include "ui/look/MotionPreference.h"
#include "ui/look/StatusVisuals.h"

#include <QDateTime>
#include <QPainter>
#include <QTimer>

namespace brimvale {

LivePulseBolt::LivePulseBolt(const QColor& tint, int size, QWidget* parent)
    : QWidget(parent), tint_(tint), size_(size), timer_(new QTimer(this)) {
    // Leaves 4 pixels on each side as room for the bolt to grow and for its shadow.
    setFixedSize(size + 8, size + 8);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_->setInterval(200);
    connect(timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void LivePulseBolt::setActive(bool active) {
    active_ = active;
    if (active_ && !reduceMotion()) {
        timer_->start();
    } else {
        timer_->stop();
    }
    // With the timer stopped no tick follows, so this repaint is what brings up the resting look.
    update();
}

void LivePulseBolt::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double t = static_cast<double>(QDateTime::currentMSecsSinceEpoch() % 86'400'000) / 1000.0;
    const PulseAppearance look = pulseBoltAppearance(active_, reduceMotion(), t);
    const QPointF centre(width() / 2.0, height() / 2.0);
    // Moving the origin to the centre before scaling makes the bolt grow around its middle, not
    // from the corner.
    painter.translate(centre);
    painter.scale(look.scale, look.scale);
    QColor shadow = tint_;
    shadow.setAlphaF(static_cast<float>(0.35 * look.opacity));
    const QSize side(size_, size_);
    // The shadow goes first, half a unit lower, so that the bolt covers most of it.
    painter.drawPixmap(QPointF(-size_ / 2.0, -size_ / 2.0 + 0.5),
                       symbolPixmap(QStringLiteral("bolt.fill"), shadow, side, devicePixelRatioF()));
    QColor fill = tint_;
    fill.setAlphaF(static_cast<float>(look.opacity));
    painter.drawPixmap(QPointF(-size_ / 2.0, -size_ / 2.0),
                       symbolPixmap(QStringLiteral("bolt.fill"), fill, side, devicePixelRatioF()));
}

} // namespace brimvale
