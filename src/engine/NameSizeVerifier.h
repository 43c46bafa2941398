#pragma once

#include "engine/ProgressEmitter.h"
#include "engine/SourceEntry.h"
#include "engine/SourceList.h"
#include "platform/DirectoryHandle.h"

#include <cstdint>
#include <vector>

namespace brimvale {

class CopyRunController;

// Verifies a copy without reading contents: every completed entry must be present under `destinationRoot`
// (links only need to be there), every file must be a regular file of the size it had when enumerated.
// Returns the verified count. Throws CopyError: destinationMissing, destinationTypeMismatch,
// fileSizeMismatch for the first failing entry, the checkpoint's cancelled / driveDisconnected, or the
// error of reading an item's attributes.
std::int64_t verifyCopiedEntriesByNameAndSize(const std::vector<SourceEntry>& entries,
                                              const platform::DirectoryHandle& destinationRoot,
                                              std::int64_t expectedFileCountHint, CopyRunController* control,
                                              ProgressEmissionState& progressState, double copyWeight,
                                              double verifyWeight, std::int64_t bytesProcessed,
                                              std::int64_t totalBytes, const ProgressCallback& progress);
// The same over the marked items of `entries` (the ones a run completed), in their order.
std::int64_t verifyCopiedEntriesByNameAndSize(const SourceList& entries,
                                              const platform::DirectoryHandle& destinationRoot,
                                              std::int64_t expectedFileCountHint, CopyRunController* control,
                                              ProgressEmissionState& progressState, double copyWeight,
                                              double verifyWeight, std::int64_t bytesProcessed,
                                              std::int64_t totalBytes, const ProgressCallback& progress);

} // namespace brimvale
