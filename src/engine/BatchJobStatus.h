#pragma once

#include "engine/RawValue.h"

#include <optional>
#include <string_view>

namespace brimvale {

// Life state of one batch job.
enum class BatchJobStatus { queued, copying, verifying, done, failed, cancelled, waitingForDrive };

std::string_view rawValue(BatchJobStatus status);

// The job is at work on its drives.
constexpr bool isWorking(BatchJobStatus status) {
    return status == BatchJobStatus::copying || status == BatchJobStatus::verifying;
}

template <> std::optional<BatchJobStatus> fromRawValue<BatchJobStatus>(std::string_view text);

} // namespace brimvale
