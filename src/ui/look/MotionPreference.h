#pragma once

#include <QObject>

namespace brimvale {

// The user's reduce-motion choice: with it on, nothing moves continuously and nothing animates. The
// application follows the desktop's setting (off by default).
bool reduceMotion();
void setReduceMotion(bool reduce);

// Tells the views when the choice changes, so motion under way stops at once.
class MotionPreference final : public QObject {
    Q_OBJECT
public:
    static MotionPreference& instance();

signals:
    void changed(bool reduce);

private:
    MotionPreference() = default;
};

} // namespace brimvale
