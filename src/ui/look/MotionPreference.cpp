/*
 * Holds the process-wide reduce-motion flag and announces real changes to it.
 */
#include "ui/look/MotionPreference.h"

namespace brimvale {

namespace {
bool reduceMotionValue = false;
}

bool reduceMotion() {
    return reduceMotionValue;
}

void setReduceMotion(bool reduce) {
    if (reduce == reduceMotionValue) {
        return;
    }
    // Stored before the signal, so a slot that calls reduceMotion() already sees the new choice.
    reduceMotionValue = reduce;
    emit MotionPreference::instance().changed(reduce);
}

MotionPreference& MotionPreference::instance() {
    static MotionPreference preference;
    return preference;
}

} // namespace brimvale
