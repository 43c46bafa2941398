/*
 * Finds what changed in a source tree by comparing two walks of it on path, type, link text, size
 * and modification date; file contents are not read. One comparison takes two finished lists, the
 * other matches a fresh walk entry by entry against the stored list, and both judge pairs with
 * isSameSourceItem and sort their result by path. sourceEntryChanged asks the same question of a
 * single item by examining it on disk.
 */
#include "engine/SourceChangeDetector.h"

#include "engine/CopyRunController.h"
#include "engine/SourceEnumerator.h"
#include "platform/DriveClaim.h"
#include "platform/SourceFile.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>

namespace brimvale {

namespace {

using Index = std::unordered_map<std::string_view, const SourceEntry*>;

// The keys are views into the entries' own strings and the values point at the entries, so the
// vector must outlive the index and stay unmodified. If a path occurs twice, emplace keeps the
// first.
Index indexByPath(const std::vector<SourceEntry>& entries) {
    Index index;
    index.reserve(entries.size());
    for (const auto& entry : entries) {
        index.emplace(entry.relativePath, &entry);
    }
    return index;
}

// std::string compares bytes as unsigned values: no locale, capitals before small letters.
void sortByPath(std::vector<SourceFileChange>& changes) {
    std::stable_sort(
        changes.begin(), changes.end(),
        [](const SourceFileChange& a, const SourceFileChange& b) { return a.relativePath < b.relativePath; });
}

} // namespace

bool isSameSourceItem(const SourceEntry& earlier, const SourceEntry& later) {
    if (earlier.isDirectory != later.isDirectory || earlier.isSymbolicLink != later.isSymbolicLink ||
        earlier.linkTarget != later.linkTarget) {
        return false;
    }
    // A folder's size and date are ignored: adding or deleting a child can alter them, and that
    // child is reported under its own path.
    if (earlier.isDirectory) {
        return true;
    }
    return earlier.fileSize == later.fileSize && earlier.modifiedAt == later.modifiedAt;
}

std::vector<SourceFileChange> compareSourceEntries(const std::vector<SourceEntry>& initial,
                                                   const std::vector<SourceEntry>& rescanned) {
    const Index before = indexByPath(initial);
    const Index after = indexByPath(rescanned);
    std::vector<SourceFileChange> changes;
    for (const auto& entry : initial) {
        const auto found = after.find(entry.relativePath);
        if (found == after.end()) {
            changes.push_back({entry.relativePath, SourceFileChange::Kind::removed});
        } else if (!isSameSourceItem(entry, *found->second)) {
            changes.push_back({entry.relativePath, SourceFileChange::Kind::modified});
        }
    }
    for (const auto& entry : rescanned) {
        if (!before.contains(entry.relativePath)) {
            changes.push_back({entry.relativePath, SourceFileChange::Kind::added});
        }
    }
    sortByPath(changes);
    return changes;
}

std::vector<SourceFileChange> detectSourceChanges(const std::vector<SourceEntry>& initial,
                                                  const std::filesystem::path& sourceRoot,
                                                  CopyRunController* control) {
    const platform::DriveClaim::Use onSource(platform::DriveSide::source);
    return detectSourceChanges(SourceList(sourceRoot, initial), control);
}

std::vector<SourceFileChange> detectSourceChanges(const SourceList& initial, CopyRunController* control) {
    const platform::DriveClaim::Use onSource(platform::DriveSide::source);
    if (control) {
        control->checkpoint(true);
    }
    // The second walk is compared as it goes, without a second list: an unchanged tree comes in the same
    // order, and an index by path is built only once the orders part.
    std::vector<bool> seen(initial.size());
    // Position in the first walk where the next entry is expected if both walks still agree.
    std::size_t next = 0;
    std::optional<std::unordered_map<std::string_view, std::size_t>> byPath;
    std::vector<SourceFileChange> changes;
    const auto find = [&](const std::string& relativePath) -> std::optional<std::size_t> {
        // With a, b, c before and a, c now, a matches position 0 and next becomes 1. There b
        // differs from c, so the index is built and gives 2; b stays unseen and ends up as
        // removed.
        if (next < initial.size() && initial.relativePath(next) == relativePath) {
            return next;
        }
        if (!byPath) {
            // The keys are views, so the text behind them must last as long as the map.
            byPath.emplace();
            byPath->reserve(initial.size());
            for (std::size_t index = 0; index < initial.size(); ++index) {
                byPath->emplace(initial.relativePath(index), index);
            }
        }
        const auto found = byPath->find(relativePath);
        return found == byPath->end() ? std::nullopt : std::optional(found->second);
    };
    // An item that vanishes during this walk is skipped instead of ending it, so it stays unseen
    // and is reported as removed below.
    enumerateSourceEntries(initial.root(), control, MissingSourceFilePolicy::skipMissing,
                           [&](const SourceEntry& later) {
                               const auto index = find(later.relativePath);
                               // A stored entry can be matched only once; a path that turns up
                               // again after its match counts as added.
                               if (!index || seen[*index]) {
                                   changes.push_back({later.relativePath, SourceFileChange::Kind::added});
                                   return;
                               }
                               seen[*index] = true;
                               // Moving next behind the match lets the cheap comparison resume
                               // after a gap. An added item leaves next alone, so the entry after
                               // it can still match directly.
                               next = *index + 1;
                               if (!isSameSourceItem(initial.entry(*index), later)) {
                                   changes.push_back({later.relativePath, SourceFileChange::Kind::modified});
                               }
                           });
    for (std::size_t index = 0; index < initial.size(); ++index) {
        if (!seen[index]) {
            changes.push_back({initial.relativePath(index), SourceFileChange::Kind::removed});
        }
    }
    sortByPath(changes);
    if (control) {
        control->checkpoint(true);
    }
    return changes;
}

bool sourceEntryChanged(const SourceEntry& entry) noexcept {
    const platform::DriveClaim::Use onSource(platform::DriveSide::source);
    try {
        // The link itself is examined, not its target, so a link replaced by the file it pointed
        // to shows up as a type change.
        const auto status = platform::statNoFollow(entry.url);
        if (!status) {
            return true;
        }
        if (status->isDirectory != entry.isDirectory || status->isSymlink != entry.isSymbolicLink) {
            return true;
        }
        if (status->isSymlink) {
            std::error_code error;
            const auto target = std::filesystem::read_symlink(entry.url, error);
            if (error) {
                // An unreadable link counts as changed only if its text was recorded earlier; with
                // no text then and none now, nothing differs.
                return entry.linkTarget.has_value();
            }
            return !entry.linkTarget || *entry.linkTarget != target.string();
        }
        if (status->isDirectory) {
            return false;
        }
        return status->size != entry.fileSize || status->modifiedAt != entry.modifiedAt;
    } catch (...) {
        return isMissingFileError(CopyError::fromCurrentException());
    }
}

} // namespace brimvale
