#pragma once

#include "engine/CopyRecords.h"
#include "engine/SourceEntry.h"
#include "engine/SourceList.h"

#include <filesystem>
#include <vector>

namespace brimvale {

class CopyRunController;

// Two entries of one relative path, from two walks, describe the same unchanged item.
bool isSameSourceItem(const SourceEntry& earlier, const SourceEntry& later);

// Items of `initial` missing from `rescanned` (removed) or not the same there (modified), then items only
// in `rescanned` (added); sorted by relative path in plain byte order.
std::vector<SourceFileChange> compareSourceEntries(const std::vector<SourceEntry>& initial,
                                                   const std::vector<SourceEntry>& rescanned);

// Walks `sourceRoot` again (vanishing items left out) and compares it with the walk made before copying.
// Forced checkpoints of `control` (may be null) before and after. Throws CopyError.
std::vector<SourceFileChange> detectSourceChanges(const std::vector<SourceEntry>& initial,
                                                  const std::filesystem::path& sourceRoot,
                                                  CopyRunController* control);
// The same for a walk kept as a list (its root is walked again).
std::vector<SourceFileChange> detectSourceChanges(const SourceList& initial, CopyRunController* control);

// The item on disk is no longer the one `entry` describes: it is gone, changed type, its link text, size
// or modification date changed. Any other failure to examine it counts as unchanged. Never throws.
bool sourceEntryChanged(const SourceEntry& entry) noexcept;

} // namespace brimvale
