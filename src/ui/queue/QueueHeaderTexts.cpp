/*
 * Words the queue header's remaining time and checksum mode from the values passed in, without
 * keeping state.
 */
#include "ui/queue/QueueHeaderTexts.h"

#include "ui/look/ProgressTexts.h"

#include <optional>
#include <string>

namespace brimvale {

std::optional<std::string> aggregateTimeLeftSummary(bool isBatchRunning, std::optional<double> estimate,
                                                    bool hasUnknownTaskTimeRemaining) {
    if (!isBatchRunning) {
        return std::nullopt;
    }
    // A missing estimate still yields a text while a batch runs; durationText() receives the empty
    // optional and words it.
    std::string text = "All tasks left: " + durationText(estimate);
    if (hasUnknownTaskTimeRemaining) {
        text += "+";
    }
    return text;
}

std::string checksumSummaryText(ChecksumMode mode) {
    switch (mode) {
    case ChecksumMode::none:
        return "Checksum: Off (Fastest)";
    case ChecksumMode::md5:
        return "Checksum: MD5";
    case ChecksumMode::sha256:
        return "Checksum: SHA-256";
    }
    // Reached only by a value outside the cases above, which then reads as MD5.
    return "Checksum: MD5";
}

} // namespace brimvale
