/*
 * Turns a preflight summary into what the window shows: a look for the severity, a row of badges
 * and the expanded text lines. Badges and lines both draw on allPreflightWarnings, so they agree
 * on which warnings exist and in what order. Nothing here keeps state; each call works from the
 * summary it is given.
 */
#include "ui/setup/PreflightPresentation.h"

#include <algorithm>
#include <cstddef>

namespace brimvale {

namespace {

constexpr std::size_t shownWarningLines = 8;

// True if at least one warning has one of the given kinds; an empty list of warnings gives false.
bool anyOf(const std::vector<PreflightWarning>& warnings, std::initializer_list<PreflightWarningKind> kinds) {
    return std::any_of(warnings.begin(), warnings.end(), [&](const PreflightWarning& warning) {
        return std::find(kinds.begin(), kinds.end(), warning.kind) != kinds.end();
    });
}

} // namespace

SeverityLook severityLook(DestinationHealthSeverity severity) {
    switch (severity) {
    case DestinationHealthSeverity::ready:
        return {"Ready", "checkmark.seal.fill", NamedColor::green};
    case DestinationHealthSeverity::warning:
        return {"Warnings", "exclamationmark.triangle.fill", NamedColor::orange};
    case DestinationHealthSeverity::blocked:
        return {"Blocked", "xmark.octagon.fill", NamedColor::red};
    }
    // Reached only by a value that is none of the enumerators above, which then looks like ready.
    return {"Ready", "checkmark.seal.fill", NamedColor::green};
}

std::vector<PreflightWarning> allPreflightWarnings(const PreflightSummary& summary) {
    // The order matters to preflightSummaryLines: when it cuts the list short, card warnings are
    // the first to go.
    std::vector<PreflightWarning> all = summary.warnings;
    all.insert(all.end(), summary.cardWarnings.begin(), summary.cardWarnings.end());
    return all;
}

std::vector<PreflightBadge> preflightBadges(const PreflightSummary& summary) {
    const SeverityLook look = severityLook(summary.severity());
    // The severity badge is present even without warnings. Two smallSpaceMargin warnings and one
    // alreadyCopied add "Warnings 3", "Low Space" and "Copied Before" after it, since a kind gets
    // one badge however often it occurs.
    std::vector<PreflightBadge> badges{{look.text, look.symbol, look.tint}};
    const std::vector<PreflightWarning> all = allPreflightWarnings(summary);
    if (!all.empty()) {
        badges.push_back(
            {"Warnings " + std::to_string(all.size()), "exclamationmark.triangle.fill", NamedColor::orange});
    }
    // Decided by what each warning is about, never by its wording: a clip or folder name may say
    // "space" or "copied".
    if (anyOf(all, {PreflightWarningKind::notEnoughSpace, PreflightWarningKind::smallSpaceMargin})) {
        badges.push_back({"Low Space", "internaldrive.fill", NamedColor::orange});
    }
    if (anyOf(all, {PreflightWarningKind::alreadyCopied})) {
        badges.push_back({"Copied Before", "clock.arrow.circlepath", NamedColor::orange});
    }
    return badges;
}

std::vector<PreflightLine> preflightSummaryLines(const PreflightSummary& summary) {
    std::vector<PreflightLine> lines{{summary.sourceText, false}, {summary.primaryText, false}};
    if (summary.backupText) {
        lines.push_back({*summary.backupText, false});
    }
    const std::vector<PreflightWarning> all = allPreflightWarnings(summary);
    // Ten warnings give eight lines and three give three. The count in the badge row still covers
    // all ten.
    for (std::size_t index = 0; index < std::min(all.size(), shownWarningLines); ++index) {
        lines.push_back({"Warning: " + all[index].text, true});
    }
    return lines;
}

} // namespace brimvale
