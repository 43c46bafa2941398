/*
 * Grades a preflight result from its two warning lists and tells whether either holds a given
 * kind, scanning them afresh on each call.
 */
#include "engine/PreflightSummary.h"

#include <algorithm>

namespace brimvale {

namespace {

bool holds(const std::vector<PreflightWarning>& warnings, PreflightWarningKind kind) {
    return std::any_of(warnings.begin(), warnings.end(),
                       [kind](const PreflightWarning& warning) { return warning.kind == kind; });
}

} // namespace

DestinationHealthSeverity PreflightSummary::severity() const {
    // Only `warnings` is searched for blocking kinds; the same kind in `cardWarnings` would yield
    // no more than `warning`.
    if (holds(warnings, PreflightWarningKind::readOnlyDestination) ||
        holds(warnings, PreflightWarningKind::notEnoughSpace)) {
        return DestinationHealthSeverity::blocked;
    }
    if (!warnings.empty() || !cardWarnings.empty()) {
        return DestinationHealthSeverity::warning;
    }
    return DestinationHealthSeverity::ready;
}

bool PreflightSummary::hasWarning(PreflightWarningKind kind) const {
    return holds(warnings, kind) || holds(cardWarnings, kind);
}

} // namespace brimvale
