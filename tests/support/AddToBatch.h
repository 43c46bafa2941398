#pragma once

#include "model/AppModel.h"
#include "support/EventLoop.h"

#include <chrono>

namespace brimvale::testsupport {

// Presses Add To Batch and waits until the setup's drives have answered and the press has had its
// effect: a job, an alert, or nothing.
inline bool addToBatch(AppModel& model) {
    model.addJobToBatch();
    return processEventsUntil([&model] { return !model.checkingDrive(); }, std::chrono::seconds(60));
}

// Waits until the current setup has been judged, so that the model's gates read its verdict.
inline AppModel& judged(AppModel& model) {
    processEventsUntil([&model] { return !model.isJudgingSetup(); }, std::chrono::seconds(60));
    return model;
}

} // namespace brimvale::testsupport
