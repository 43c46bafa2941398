/*
 * Draws a job's progress as a gradient fill on a rounded track, with a blurred glow below and a
 * moving highlight above. setState() takes in the job's values, eases drawnFraction_ towards the
 * new target and starts or stops the shimmer timer. Both the animation and the timer only request
 * repaints; paintEvent() works out the picture from the stored state, the clock and the cached
 * glow. The glow is blurred on the CPU, so it is kept between repaints that leave its inputs
 * unchanged.
 */
#include "ui/look/ProfessionalProgressBar.h"

#include "ui/look/MotionPreference.h"
#include "ui/look/Palette.h"
#include "ui/look/ProgressTexts.h"
#include "ui/look/StatusVisuals.h"

#include <QDateTime>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>
#include <vector>

namespace brimvale {

namespace {
// In a 14-point bar the painter keeps the radius to the half height: the ends are round.
constexpr double barRadius = 8;
constexpr int shimmerPeriodMs = 1100;
constexpr int glowBlur = 6;

// One pass of a running box average along rows (`horizontal`) or columns of the alpha channel.
void boxAverage(QImage& image, int radius, bool horizontal) {
    const int length = horizontal ? image.width() : image.height();
    const int lines = horizontal ? image.height() : image.width();
    std::vector<int> source(static_cast<std::size_t>(length));
    const int window = 2 * radius + 1;
    for (int line = 0; line < lines; ++line) {
        auto pixel = [&](int at) -> QRgb* {
            return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(line)) + at
                              : reinterpret_cast<QRgb*>(image.scanLine(at)) + line;
        };
        // The line is copied first because the averages are written back into the same pixels;
        // later windows still need the original alphas.
        for (int at = 0; at < length; ++at) {
            source[static_cast<std::size_t>(at)] = qAlpha(*pixel(at));
        }
        // The first window is centred on position 0. Positions outside the image count as 0 while
        // the divisor stays the full window, so alpha falls off near the edges.
        int sum = 0;
        for (int at = -radius; at <= radius; ++at) {
            sum += (at >= 0 && at < length) ? source[static_cast<std::size_t>(at)] : 0;
        }
        for (int at = 0; at < length; ++at) {
            *pixel(at) = qRgba(0, 0, 0, sum / window);
            // Sliding the window costs one subtraction and one addition whatever the radius. With
            // radius 2, going from position 5 to 6 drops 3 and takes in 8.
            const int leaving = at - radius;
            const int entering = at + radius + 1;
            sum -= (leaving >= 0) ? source[static_cast<std::size_t>(leaving)] : 0;
            sum += (entering < length) ? source[static_cast<std::size_t>(entering)] : 0;
        }
    }
}

// `shape` blurred (three box passes each way come close to a Gaussian of the given radius) as a mask
// in `colour`, drawn over `size`.
QImage blurredShadow(const QPainterPath& shape, QSize size, qreal pixelRatio, const QColor& colour) {
    // The mask is sized in device pixels, while the ratio set on it lets the shape be painted in
    // the widget's own coordinates.
    QImage mask(size * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    mask.setDevicePixelRatio(pixelRatio);
    mask.fill(Qt::transparent);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shape, Qt::black);
    }
    // The radius is in device pixels: 6 * 1 / 3 = 2 at ratio 1 and 4 at ratio 2. The lower limit
    // of 1 keeps every pass blurring at small ratios.
    const int passRadius = std::max(1, static_cast<int>(glowBlur * pixelRatio / 3));
    for (int pass = 0; pass < 3; ++pass) {
        boxAverage(mask, passRadius, true);
        boxAverage(mask, passRadius, false);
    }
    QImage shadow(mask.size(), QImage::Format_ARGB32_Premultiplied);
    shadow.setDevicePixelRatio(pixelRatio);
    shadow.fill(colour);
    QPainter painter(&shadow);
    // DestinationIn keeps the flat colour only in proportion to the mask's alpha, which turns the
    // blurred shape into a tinted shadow.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, mask);
    painter.end();
    return shadow;
}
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
    // About 30 repaints a second, or some 33 for each 1100 ms pass of the highlight.
    shimmerTimer_->setInterval(33);
    connect(shimmerTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void ProfessionalProgressBar::setState(double progress, BatchJobStatus status, bool isPaused) {
    const double target = clampedFraction(progress);
    // Clamped values are compared, so going from 1.0 to 1.2 starts nothing. Comparing with the
    // last target rather than the drawn fraction also lets a running ease go on when the same
    // progress is reported again.
    const bool moved = target != clampedFraction(progress_);
    progress_ = progress;
    status_ = status;
    isPaused_ = isPaused;
    if (moved) {
        animation_->stop();
        // Without motion, or with nobody to see it, the fill jumps to its target.
        if (reduceMotion() || !isVisible()) {
            drawnFraction_ = target;
        } else {
            // Starting from what is drawn avoids a jump when an ease is cut short: stopped at 0.4
            // on its way to 0.6, the fill goes on from 0.4 to a new target of 0.8.
            animation_->setStartValue(drawnFraction_);
            animation_->setEndValue(target);
            animation_->start();
        }
    }
    updateShimmer();
    update();
}

// Derived from the reported progress, so it gives the target at once while drawnFraction_ may
// still be easing towards it.
double ProfessionalProgressBar::shownFraction() const {
    return clampedFraction(progress_);
}

bool ProfessionalProgressBar::isShimmering() const {
    return showsShimmer(status_, isPaused_, reduceMotion(), progress_);
}

void ProfessionalProgressBar::updateShimmer() {
    if (isShimmering()) {
        // The start time is taken only when the timer was idle; otherwise each progress report
        // would throw the highlight back to the start of its pass.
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
    const QRectF track(0.5, 0.5, std::max(0.0, fullWidth - 1), height() - 1.0);
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, barRadius, barRadius);
    painter.fillPath(trackPath, color(NamedColor::separator, 0.14));
    painter.setPen(QPen(color(NamedColor::black, 0.06), 1));
    painter.drawPath(trackPath);

    const double fraction = clampedFraction(drawnFraction_);
    // With nothing to fill, only the track is drawn, and no glow is made for an empty shape.
    if (!(fraction > 0)) {
        return;
    }
    const QRectF fill(0, 0, fullWidth * fraction, height());
    QPainterPath fillPath;
    // The horizontal radius shrinks with a narrow fill: a fill 4 points wide gets 2 rather than 8,
    // so its two corners never overlap.
    fillPath.addRoundedRect(fill, std::min(barRadius, fill.width() / 2), barRadius);
    const BarGradient colours = barGradientColors(status_);
    // A soft shadow of the trailing colour, 2 points down; the bar's own height clips it.
    const QColor glowColour = color(colours.trailing.name, colours.trailing.opacity * 0.25);
    // Shimmer repaints arrive every 33 ms with the same width and colour, so they reuse the image
    // and skip the six box passes.
    if (glow_.isNull() || glowWidth_ != fill.width() || glowColour_ != glowColour ||
        glow_.deviceIndependentSize() != QSizeF(size())) {
        QPainterPath shadowShape;
        shadowShape.addRoundedRect(fill.translated(0, 2), barRadius, barRadius);
        glow_ = blurredShadow(shadowShape, size(), devicePixelRatioF(), glowColour);
        glowWidth_ = fill.width();
        glowColour_ = glowColour;
    }
    painter.drawImage(0, 0, glow_);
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
        // The phase runs from -0.85 to 1.3 fill widths, so the band, 0.24 wide, begins and ends
        // each pass outside the fill and the wrap is unseen. Halfway, 0.5 gives -0.85 + 1.075 =
        // 0.225, a band from 0.225 to 0.465 of the fill.
        const double phase = -0.85 + elapsed * (1.3 + 0.85);
        QLinearGradient band(QPointF(fill.left() + fill.width() * phase, 0),
                             QPointF(fill.left() + fill.width() * (phase + 0.24), 0));
        band.setColorAt(0, color(NamedColor::clear));
        band.setColorAt(0.5, color(NamedColor::white, 0.18));
        band.setColorAt(1, color(NamedColor::clear));
        // Plus adds the band's light to the gradient below; the clear end stops extend outwards
        // and leave the rest of the fill as it was.
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
        painter.fillPath(fillPath, band);
    }
}

} // namespace brimvale
