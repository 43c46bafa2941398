/*
 * Converts a batch job status to text and back, with the reverse lookup comparing against the
 * forward mapping so that the spellings live only in the switch.
 */
#include "engine/BatchJobStatus.h"

#include <array>

namespace brimvale {

std::string_view rawValue(BatchJobStatus status) {
    switch (status) {
    case BatchJobStatus::queued:
        return "queued";
    case BatchJobStatus::copying:
        return "copying";
    case BatchJobStatus::verifying:
        return "verifying";
    case BatchJobStatus::done:
        return "done";
    case BatchJobStatus::failed:
        return "failed";
    case BatchJobStatus::cancelled:
        return "cancelled";
    case BatchJobStatus::waitingForDrive:
        return "waitingForDrive";
    }
    // Reached only by a value outside the cases above, such as a cast integer.
    return "queued";
}

template <> std::optional<BatchJobStatus> fromRawValue<BatchJobStatus>(std::string_view text) {
    // A status left out here would still become text but never parse back.
    constexpr std::array statuses{BatchJobStatus::queued,         BatchJobStatus::copying,
                                  BatchJobStatus::verifying,      BatchJobStatus::done,
                                  BatchJobStatus::failed,         BatchJobStatus::cancelled,
                                  BatchJobStatus::waitingForDrive};
    for (const auto status : statuses) {
        if (rawValue(status) == text) {
            return status;
        }
    }
    // Matching is exact, so "Done" ends here.
    return std::nullopt;
}

} // namespace brimvale
