/*
 * Packs the entries of a walk into small items and rebuilds a full entry from an item's index on
 * request.
 */
#include "engine/SourceList.h"

namespace brimvale {

SourceList::SourceList(std::filesystem::path root, const std::vector<SourceEntry>& entries)
    : root_(std::move(root)) {
    for (const SourceEntry& entry : entries) {
        add(entry);
    }
}

void SourceList::add(const SourceEntry& entry) {
    Item item;
    item.relativePath = entry.relativePath;
    item.fileSize = entry.fileSize;
    if (entry.isDirectory) {
        item.flags |= directoryFlag;
    }
    if (entry.isSymbolicLink) {
        item.flags |= symbolicLinkFlag;
    }
    // The flag tells a missing time from one that is exactly the epoch, as both store 0.
    if (entry.modifiedAt) {
        item.flags |= hasTimeFlag;
        item.modifiedAt = entry.modifiedAt->time_since_epoch().count();
    }
    if (entry.linkTarget) {
        // Runs before the push_back, while size() is still the index this item will get; a link
        // text of the third entry gets key 2.
        linkTargets_.emplace(items_.size(), *entry.linkTarget);
    }
    items_.push_back(std::move(item));
}

SourceEntry SourceList::entry(std::size_t index) const {
    // Unchecked: index must be below size().
    const Item& item = items_[index];
    SourceEntry entry;
    entry.url = root_ / item.relativePath;
    entry.relativePath = item.relativePath;
    entry.isDirectory = item.flags & directoryFlag;
    entry.isSymbolicLink = item.flags & symbolicLinkFlag;
    entry.fileSize = item.fileSize;
    if (item.flags & hasTimeFlag) {
        entry.modifiedAt = platform::FileTime(std::chrono::nanoseconds(item.modifiedAt));
    }
    if (const auto found = linkTargets_.find(index); found != linkTargets_.end()) {
        entry.linkTarget = found->second;
    }
    return entry;
}

} // namespace brimvale
