/*
 * Runs a number from one value to another along a spring or ease-out curve. run() takes the
 * duration from the curve, and Qt's animation clock then calls interpolated(), which turns
 * progress back into seconds and asks the curve for the position. Changes of state keep a
 * process-wide count of running motions. Turning reduce motion on finishes a running motion at
 * once.
 */
#include "ui/look/MotionAnimation.h"

#include "ui/look/MotionPreference.h"

#include <QEasingCurve>
#include <QPointF>
#include <cmath>
#include <numbers>

namespace brimvale {

namespace {

// A plain int shared by the animations, so they must live on one thread.
int runningMotions = 0;

// The curve a platform ease-out follows.
const QEasingCurve& easeOutCurve() {
    static const QEasingCurve curve = [] {
        QEasingCurve bezier(QEasingCurve::BezierSpline);
        bezier.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return bezier;
    }();
    return curve;
}

constexpr double settledWithin = 0.001;

} // namespace

int MotionCurve::milliseconds() const {
    if (kind == Kind::easeOut) {
        return static_cast<int>(std::lround(seconds * 1000));
    }
    // A unit mass on a spring of stiffness (2 pi / response)^2, damped by the given fraction of the
    // critical damping; the envelope of its swing bounds the time it needs to settle.
    const double omega = 2 * std::numbers::pi / seconds;
    // No damping at all would never settle, hence the lower limit. At exactly 1 the square root
    // below would be a division by zero, so that case has its own term. position() must clamp
    // alike, or the duration would belong to a different spring.
    const double zeta = std::clamp(damping, 0.05, 1.0);
    const double spread = zeta < 1.0 ? 1.0 / std::sqrt(1 - zeta * zeta) : 1.0 + std::log(1 / settledWithin);
    const double settle = std::log(spread / settledWithin) / (zeta * omega);
    return static_cast<int>(std::ceil(settle * 1000));
}

double MotionCurve::position(double elapsed) const {
    if (elapsed <= 0) {
        return 0;
    }
    if (kind == Kind::easeOut) {
        return elapsed >= seconds ? 1.0 : easeOutCurve().valueForProgress(elapsed / seconds);
    }
    const double omega = 2 * std::numbers::pi / seconds;
    const double zeta = std::clamp(damping, 0.05, 1.0);
    if (zeta >= 1.0) {
        return 1 - std::exp(-omega * elapsed) * (1 + omega * elapsed);
    }
    const double dampedOmega = omega * std::sqrt(1 - zeta * zeta);
    const double decay = std::exp(-zeta * omega * elapsed);
    // The sine term makes the starting speed zero, so the motion sets off gently from 0.
    return 1 - decay * (std::cos(dampedOmega * elapsed) +
                        zeta * omega / dampedOmega * std::sin(dampedOmega * elapsed));
}

MotionAnimation::MotionAnimation(MotionCurve curve, QObject* parent)
    : QVariantAnimation(parent), curve_(curve) {
    setStartValue(0.0);
    setEndValue(0.0);
    connect(&MotionPreference::instance(), &MotionPreference::changed, this, [this](bool reduce) {
        if (reduce && isRunning()) {
            // Going to the end time delivers the end value as well as ending the run; stop() alone
            // would leave the value midway.
            setCurrentTime(duration());
        }
    });
}

MotionAnimation::~MotionAnimation() {
    // The base class stops a running animation without telling this class.
    if (isRunning()) {
        --runningMotions;
    }
}

void MotionAnimation::run(double from, double to) {
    // start() does nothing on a running animation, so a motion under way has to stop before the
    // new one can begin.
    stop();
    setStartValue(from);
    setEndValue(to);
    // A motion of no length reaches its end inside start().
    setDuration(reduceMotion() ? 0 : curve_.milliseconds());
    start();
}

QVariant MotionAnimation::interpolated(const QVariant& from, const QVariant& to, qreal progress) const {
    const double start = from.toDouble();
    const double end = to.toDouble();
    // At its last moment a spring is still up to about a thousandth away, so the exact end is
    // returned here. It also covers a duration of zero.
    if (progress >= 1.0) {
        return end;
    }
    // This takes progress as a plain share of time, so the base class's easing curve must stay
    // linear: 0.5 of 590 ms is 0.295 s.
    return start + (end - start) * curve_.position(progress * duration() / 1000.0);
}

void MotionAnimation::updateState(QAbstractAnimation::State newState, QAbstractAnimation::State oldState) {
    // Only steps into or out of Running count, so a paused motion is not counted and the
    // destructor's isRunning() test matches.
    if (newState == QAbstractAnimation::Running && oldState != QAbstractAnimation::Running) {
        ++runningMotions;
    } else if (oldState == QAbstractAnimation::Running && newState != QAbstractAnimation::Running) {
        --runningMotions;
    }
    QVariantAnimation::updateState(newState, oldState);
}

int MotionAnimation::runningCount() {
    return runningMotions;
}

} // namespace brimvale
