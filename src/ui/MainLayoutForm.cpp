/*
 * Decides whether the window shows the first-run setup or the compact setup with its queue, and
 * how much height that choice leaves for the setup area.
 */
#include "ui/MainLayoutForm.h"

#include <algorithm>

namespace brimvale {

bool hasSourceAndDestination(bool hasSource, bool hasPrimary, bool hasBackup) {
    return hasSource && (hasPrimary || hasBackup);
}

MainLayoutForm mainLayoutForm(bool hasSource, bool hasPrimary, bool hasBackup, bool hasJobs) {
    const bool queueShown = hasSourceAndDestination(hasSource, hasPrimary, hasBackup) || hasJobs;
    if (!queueShown) {
        return {SetupSectionForm::firstRun, false, false, 40};
    }
    return {SetupSectionForm::compact, true, true, 258};
}

double setupAreaHeight(double columnHeight, const MainLayoutForm& form, double contentHeight) {
    double available = columnHeight - form.reservedHeight;
    // The negated test also turns a NaN into 0, so std::min below gets an ordered value.
    if (!(available > 0)) {
        available = 0;
    }
    if (!(contentHeight > 0)) {
        return 0;
    }
    return std::min(available, contentHeight);
}

} // namespace brimvale
