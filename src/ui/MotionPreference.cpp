/*
 * Keeps the choice in one process-wide flag that later reads return.
 */
#include "ui/MotionPreference.h"

namespace brimvale {

namespace {
bool reduceMotionValue = false;
}

bool reduceMotion() {
    return reduceMotionValue;
}

void setReduceMotion(bool reduce) {
    reduceMotionValue = reduce;
}

} // namespace brimvale
