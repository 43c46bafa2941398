#pragma once

#include "engine/SourceEntry.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace brimvale {

// The walk of one tree as a run keeps it, for sources of hundreds of thousands of items: per item the
// relative path (its only heap object), size, modification time and kind, in walk order. The root is
// stored once; link texts, which few items have, are kept apart. Storage grows in small blocks, so
// growing never copies the whole list.
class SourceList final {
public:
    explicit SourceList(std::filesystem::path root) : root_(std::move(root)) {}
    // The entries of a walk of `root`, in their order.
    SourceList(std::filesystem::path root, const std::vector<SourceEntry>& entries);

    // Appends one entry of the walk; its url is not kept (it is the root joined with its relative path).
    void add(const SourceEntry& entry);

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const std::filesystem::path& root() const { return root_; }

    const std::string& relativePath(std::size_t index) const { return items_[index].relativePath; }
    bool isDirectory(std::size_t index) const { return items_[index].flags & directoryFlag; }
    bool isSymbolicLink(std::size_t index) const { return items_[index].flags & symbolicLinkFlag; }
    // A file or a link: what a run copies and counts.
    bool isFile(std::size_t index) const { return !isDirectory(index) || isSymbolicLink(index); }
    std::int64_t fileSize(std::size_t index) const { return items_[index].fileSize; }
    // The full entry, url included, built on demand.
    SourceEntry entry(std::size_t index) const;

    // A mark per item for one pass of its holder (for example: this run completed it).
    bool isMarked(std::size_t index) const { return items_[index].flags & markFlag; }
    void mark(std::size_t index) { items_[index].flags |= markFlag; }

private:
    static constexpr std::uint8_t directoryFlag = 1;
    static constexpr std::uint8_t symbolicLinkFlag = 2;
    static constexpr std::uint8_t hasTimeFlag = 4;
    static constexpr std::uint8_t markFlag = 8;

    struct Item {
        std::string relativePath;
        std::int64_t fileSize = 0;
        // Nanoseconds since the epoch, when hasTimeFlag is set.
        std::int64_t modifiedAt = 0;
        std::uint8_t flags = 0;
    };

    std::filesystem::path root_;
    std::deque<Item> items_;
    std::unordered_map<std::size_t, std::string> linkTargets_;
};

} // namespace brimvale
