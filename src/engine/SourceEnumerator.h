#pragma once

#include "engine/CopyError.h"
#include "engine/MissingSourceFilePolicy.h"
#include "engine/SourceEntry.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace brimvale {

class CopyRunController;

using SourceEntryVisitor = std::function<void(const SourceEntry&)>;

// Walks the tree under `root` depth-first, each directory before its contents, in the file system's
// order, hidden items included. Symbolic links are listed and never followed. Calls an unforced
// checkpoint of `control` (may be null) per item. Throws CopyError:
// - the root cannot be opened: "Read source folder" failure for the root, file-layer code 256;
// - a folder cannot be read: "Read source folder" failure for that folder (under both policies);
// - an item vanished before it could be examined: under skipMissing it is left out, under strictFail a
//   "Read source folder" failure for it (or the raw error once it had been examined);
// - `visit` throws: under skipMissing a missing-file error drops the item, anything else ends the walk.
void enumerateSourceEntries(const std::filesystem::path& root, CopyRunController* control,
                            MissingSourceFilePolicy policy, const SourceEntryVisitor& visit);

// A visitor appending each entry to `entries`, keeping the walk's order.
SourceEntryVisitor collectSourceEntries(std::vector<SourceEntry>& entries);

// The error itself (not one wrapped in an operation failure) says that no such item exists.
bool isMissingFileError(const CopyError& error);

// Something is at `path`: an item reached through links, or a link whose target is missing.
bool itemExistsOrIsSymbolicLink(const std::filesystem::path& path);

} // namespace brimvale
