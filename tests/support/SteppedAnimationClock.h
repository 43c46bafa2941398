#pragma once

#include <QAnimationDriver>
#include <QtGlobal>

namespace brimvale::testsupport {

// Drives every Qt animation of the process from a clock the test moves itself. While one is installed,
// animations advance only when the test steps time, so what a test sees them pass through is the same on
// an idle machine and on a busy one.
class SteppedAnimationClock final : public QAnimationDriver {
public:
    // One frame of a 60 Hz screen.
    static constexpr int frameMilliseconds = 16;

    SteppedAnimationClock() {
        install();
        current_ = this;
    }
    ~SteppedAnimationClock() override {
        current_ = nullptr;
        uninstall();
    }
    SteppedAnimationClock(const SteppedAnimationClock&) = delete;
    SteppedAnimationClock& operator=(const SteppedAnimationClock&) = delete;

    // The clock the process's animations follow now, if a test installed one.
    static SteppedAnimationClock* current() { return current_; }

    qint64 elapsed() const override { return now_; }

    // Moves time on by `milliseconds` and brings every running animation to it.
    void step(int milliseconds = frameMilliseconds) {
        now_ += milliseconds;
        if (isRunning()) {
            advanceAnimation();
        }
    }

    // The timer never advances this clock on its own.
    void advance() override {}

protected:
    // Qt counts time from the driver's start, each time animations begin again after all had stopped.
    void start() override {
        now_ = 0;
        QAnimationDriver::start();
    }

private:
    inline static SteppedAnimationClock* current_ = nullptr;
    qint64 now_ = 0;
};

} // namespace brimvale::testsupport
