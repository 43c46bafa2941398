#pragma once

#include "platform/OpenedFile.h"

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

namespace brimvale {

// Opens source files ahead of their copy on a thread of its own and starts reading them into the page
// cache, so the reads of many small files overlap on the medium and the copying thread spends none of
// its time opening them. Files are taken in the order they were asked for; those passed over are closed.
// The thread starts with the first file asked for and is joined on destruction.
class SourcePrefetcher final {
public:
    explicit SourcePrefetcher(std::size_t maxAhead) : maxAhead_(maxAhead) {}
    ~SourcePrefetcher();
    SourcePrefetcher(const SourcePrefetcher&) = delete;
    SourcePrefetcher& operator=(const SourcePrefetcher&) = delete;

    // Asks for a regular file (by the walk) to be opened ahead; the oldest is dropped beyond maxAhead.
    // Advice only: a failure here is met again by the copy's own open.
    void add(const std::filesystem::path& source) noexcept;
    // The file opened ahead for `source`, as it was when opened (blocking, read-ahead started); nullopt
    // when it was not asked for or could not be opened. Files asked for before it are closed. Waits only
    // while that very file, or one before it, is being opened.
    std::optional<platform::OpenedFile> take(const std::filesystem::path& source);

private:
    enum class State { queued, opening, opened, failed };
    struct Item {
        std::filesystem::path path;
        State state = State::queued;
        platform::OpenedFile file;
    };

    void run() noexcept;
    // Removes the oldest item once it is not being opened; its descriptor goes to `closed`.
    void popFront(std::unique_lock<std::mutex>& lock, std::list<platform::OpenedFile>& closed);

    const std::size_t maxAhead_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // A list, so the item being opened stays where it is while the thread works on it unlocked.
    std::list<Item> items_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace brimvale
