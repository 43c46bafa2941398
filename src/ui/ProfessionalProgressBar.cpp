/*
 * Draws a 14-point progress bar whose fill glides to each new value and may carry a moving
 * highlight. setState is the way in: it stores the values, starts or skips the glide, and starts
 * or stops the timer that repaints the highlight. The animation writes drawnFraction_, which
 * paintEvent reads, while shownFraction reports the target at once. paintEvent works the
 * highlight's place out from the clock, so a late or dropped timer tick doesn't slow it.
 */
#include "ui/ProfessionalProgressBar.h"

#include "ui/MotionPreference.h"
#include "ui/Palette.h"
#include "ui/ProgressTexts.h"
#include "ui/StatusVisuals.h"

#include <QDateTime>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

namespace brimvale {

namespace {
constexpr double barRadius = 7; // 8 in a 14-point bar would be pinched; the half height keeps a capsule end.
constexpr int shimmerPeriodMs = 1100;
} // namespace

ProfessionalProgressBar::ProfessionalProgressBar(QWidget* parent)
    : QWidget(parent), animation_(new QVariantAnimation(this)), shimmerTimer_(new QTimer(this)) {
    setFixedHeight(14);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    animation_->setDuration(120);
    animation_->setEasingCurve(QEasingCurve::Linear);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        drawnFraction_ = value.toDouble();
        update();
    });
    shimmerTimer_->setInterval(33);
    connect(shimmerTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void ProfessionalProgressBar::setState(double progress, BatchJobStatus status, bool isPaused) {
    const double target = clampedFraction(progress);
    // Compares what can be shown, not the raw values: a change that clamping removes starts no
    // animation.
    const bool moved = target != clampedFraction(progress_);
    progress_ = progress;
    status_ = status;
    isPaused_ = isPaused;
    if (moved) {
        animation_->stop();
        if (reduceMotion() || !isVisible()) {
            drawnFraction_ = target;
        } else {
            // Starts from the fraction on screen, so a new target halfway through doesn't jump: at
            // 0.3 on the way to 0.5, a target of 0.8 runs from 0.3 to 0.8.
            animation_->setStartValue(drawnFraction_);
            animation_->setEndValue(target);
            animation_->start();
        }
    }
    // Runs even when progress stood still, because a new status or pause can switch the shimmer by
    // itself.
    updateShimmer();
    update();
}

double ProfessionalProgressBar::shownFraction() const {
    return clampedFraction(progress_);
}

bool ProfessionalProgressBar::isShimmering() const {
    return showsShimmer(status_, isPaused_, reduceMotion(), progress_);
}

void ProfessionalProgressBar::updateShimmer() {
    if (isShimmering()) {
        // The start time is taken only when the timer is idle; otherwise each progress update
        // would throw the band back to its beginning.
        if (!shimmerTimer_->isActive()) {
            shimmerStartedAt_ = QDateTime::currentMSecsSinceEpoch();
            shimmerTimer_->start();
        }
    } else {
        shimmerTimer_->stop();
    }
}

void ProfessionalProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double fullWidth = std::max(0, width());
    // The half-unit inset centres the one-unit outline on pixel rows.
    const QRectF track(0.5, 0.5, std::max(0.0, fullWidth - 1), height() - 1.0);
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, barRadius, barRadius);
    painter.fillPath(trackPath, color(NamedColor::separator, 0.14 * 2.5));
    painter.setPen(QPen(color(NamedColor::black, 0.06), 1));
    painter.drawPath(trackPath);

    const double fraction = clampedFraction(drawnFraction_);
    if (!(fraction > 0)) {
        return;
    }
    const QRectF fill(0, 0, fullWidth * fraction, height());
    QPainterPath fillPath;
    fillPath.addRoundedRect(fill, std::min(barRadius, fill.width() / 2), barRadius);
    const BarGradient colours = barGradientColors(status_);
    // A soft glow of the trailing colour below the fill.
    painter.save();
    painter.setClipRect(rect());
    QPainterPath glow;
    glow.addRoundedRect(fill.translated(0, 2).adjusted(1, 1, -1, 0), barRadius, barRadius);
    painter.fillPath(glow, color(colours.trailing.name, colours.trailing.opacity * 0.25));
    painter.restore();
    QLinearGradient horizontal(fill.topLeft(), fill.topRight());
    horizontal.setColorAt(0, colours.leading.toColor());
    horizontal.setColorAt(1, colours.trailing.toColor());
    painter.fillPath(fillPath, horizontal);
    QLinearGradient vertical(fill.topLeft(), fill.bottomLeft());
    vertical.setColorAt(0, color(NamedColor::white, 0.22));
    vertical.setColorAt(1, color(NamedColor::clear));
    painter.fillPath(fillPath, vertical);

    if (isShimmering()) {
        const double elapsed =
            static_cast<double>((QDateTime::currentMSecsSinceEpoch() - shimmerStartedAt_) % shimmerPeriodMs) /
            shimmerPeriodMs;
        // The phase runs from -0.85 to 1.3 in fill widths, so the 0.24-wide band begins and ends
        // outside the fill and its wrap isn't seen. Halfway, after 550 ms, it is 0.225 and the
        // band spans 0.225 to 0.465.
        const double phase = -0.85 + elapsed * (1.3 + 0.85);
        QLinearGradient band(QPointF(fill.left() + fill.width() * phase, 0),
                             QPointF(fill.left() + fill.width() * (phase + 0.24), 0));
        band.setColorAt(0, color(NamedColor::clear));
        band.setColorAt(0.5, color(NamedColor::white, 0.18));
        band.setColorAt(1, color(NamedColor::clear));
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
        painter.fillPath(fillPath, band);
    }
}

} // namespace brimvale
