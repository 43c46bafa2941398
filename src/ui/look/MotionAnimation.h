#pragma once

#include <QVariantAnimation>

namespace brimvale {

// How a change eases: a damped spring given by its response and damping fraction, or an ease-out of a
// fixed length.
struct MotionCurve {
    enum class Kind { spring, easeOut };
    Kind kind = Kind::spring;
    // The spring's response, or the ease-out's length.
    double seconds = 0.42;
    double damping = 0.86;

    static constexpr MotionCurve spring(double response, double damping) {
        return {Kind::spring, response, damping};
    }
    static constexpr MotionCurve easeOut(double seconds) { return {Kind::easeOut, seconds, 1.0}; }

    // How long the motion lasts: a spring until it stays within a thousandth of its end.
    int milliseconds() const;
    // Where the motion stands `elapsed` seconds in, from 0 to 1 (a spring passes 1 a little).
    double position(double elapsed) const;
};

namespace motion {
// The main column when the queue comes or goes, the setup's two forms, the panels.
inline constexpr MotionCurve layoutSpring = MotionCurve::spring(0.42, 0.86);
// The preflight details and the warnings drawer.
inline constexpr MotionCurve preflightSpring = MotionCurve::spring(0.28, 0.86);
// A job row opening and closing.
inline constexpr MotionCurve rowSpring = MotionCurve::spring(0.28, 0.88);
// The quick actions over a job's thumbnail.
inline constexpr MotionCurve hoverFade = MotionCurve::easeOut(0.12);
} // namespace motion

// A number easing from one value to another along a curve. With reduce motion on it lasts no time at
// all, and turning reduce motion on ends a motion under way at its end value.
class MotionAnimation final : public QVariantAnimation {
    Q_OBJECT
public:
    explicit MotionAnimation(MotionCurve curve, QObject* parent = nullptr);
    ~MotionAnimation() override;

    const MotionCurve& curve() const { return curve_; }
    void run(double from, double to);
    double value() const { return currentValue().toDouble(); }
    bool isRunning() const { return state() == QAbstractAnimation::Running; }

    // The motions under way in the process: a picture is settled when this is 0.
    static int runningCount();

protected:
    QVariant interpolated(const QVariant& from, const QVariant& to, qreal progress) const override;
    void updateState(QAbstractAnimation::State newState, QAbstractAnimation::State oldState) override;

private:
    MotionCurve curve_;
};

} // namespace brimvale
