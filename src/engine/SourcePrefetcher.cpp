/*
 * Keeps a bounded, ordered list of source files that one detached thread opens early for the
 * copying side. add queues a path and starts the thread on first use; run picks the oldest queued
 * item, opens it with the lock released and stores the outcome; take drops what lies ahead of the
 * wanted file and hands over the opened one. One mutex guards the list, and one condition variable
 * signals in both directions. Items are removed by add, take and the destructor, never by the
 * thread.
 */
#include "engine/SourcePrefetcher.h"

#include "engine/CopyRunController.h"
#include "platform/DriveClaim.h"
#include "platform/SourceFile.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

namespace brimvale {

// Owned jointly by the prefetcher and its thread, so the mutex and list outlive the prefetcher
// while an open is still in progress. An item goes from queued to opening and then to opened or
// failed.
struct SourcePrefetcher::Shared {
    enum class State { queued, opening, opened, failed };
    struct Item {
        std::filesystem::path path;
        std::uint64_t id = 0;
        State state = State::queued;
        platform::OpenedFile file;
    };

    explicit Shared(std::size_t maxAhead) : maxAhead(maxAhead) {}

    // Drops the oldest item without waiting; one being opened is closed by the opening thread.
    void popFront(std::list<platform::OpenedFile>& closed) {
        // Moved to the caller's list, which is declared before the lock, so the file is closed
        // only after the lock is released.
        closed.push_back(std::move(items.front().file));
        items.pop_front();
    }

    const std::size_t maxAhead;
    std::mutex mutex;
    std::condition_variable changed;
    std::list<Item> items;
    std::uint64_t nextId = 0;
    bool stopping = false;
};

SourcePrefetcher::SourcePrefetcher(std::size_t maxAhead) : shared_(std::make_shared<Shared>(maxAhead)) {}

SourcePrefetcher::~SourcePrefetcher() {
    // Closed after the lock is let go.
    std::list<platform::OpenedFile> closed;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        while (!shared_->items.empty()) {
            shared_->popFront(closed);
        }
    }
    shared_->changed.notify_all();
}

void SourcePrefetcher::add(const std::filesystem::path& source) noexcept {
    std::list<platform::OpenedFile> closed;
    try {
        {
            std::lock_guard lock(shared_->mutex);
            while (shared_->items.size() >= shared_->maxAhead) {
                shared_->popFront(closed);
            }
            shared_->items.push_back(Shared::Item{source, shared_->nextId++, Shared::State::queued, {}});
        }
        if (!started_) {
            std::thread(platform::DriveClaim::carriedBy([shared = shared_] { run(shared); })).detach();
            // Set only after the thread exists, so a failed start is tried again by the next add.
            started_ = true;
        }
    } catch (...) {
        // Advice only: the copy opens the file itself.
        return;
    }
    shared_->changed.notify_all();
}

std::optional<platform::OpenedFile> SourcePrefetcher::take(const std::filesystem::path& source,
                                                           CopyRunController* control) {
    std::list<platform::OpenedFile> closed;
    std::unique_lock lock(shared_->mutex);
    auto& items = shared_->items;
    // Looked up before anything is dropped, so asking for an unknown path leaves the files opened
    // ahead in place.
    if (std::none_of(items.begin(), items.end(),
                     [&](const Shared::Item& item) { return item.path == source; })) {
        return std::nullopt;
    }
    while (items.front().path != source) {
        shared_->popFront(closed);
    }
    const auto settled = [&] {
        // A still queued item counts as settled: it is removed below without a file, and the
        // thread never opens it.
        return items.front().state != Shared::State::opening;
    };
    while (!shared_->changed.wait_for(lock, stopCheckInterval, settled)) {
        // Released during the checkpoint so the thread can store its result meanwhile.
        lock.unlock();
        if (control) {
            // Throws on a stop or a lost drive; the item stays for the opening thread to close.
            control->checkpoint(false);
        }
        lock.lock();
    }
    std::optional<platform::OpenedFile> file;
    if (items.front().state == Shared::State::opened) {
        file = std::move(items.front().file);
    }
    items.pop_front();
    return file;
}

void SourcePrefetcher::run(const std::shared_ptr<Shared>& shared) noexcept {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        auto next = shared->items.end();
        shared->changed.wait(lock, [&] {
            next = std::find_if(shared->items.begin(), shared->items.end(),
                                [](const Shared::Item& item) { return item.state == Shared::State::queued; });
            return shared->stopping || next != shared->items.end();
        });
        if (shared->stopping) {
            return;
        }
        next->state = Shared::State::opening;
        const std::uint64_t id = next->id;
        // Copied because the item may be dropped while the lock is released. The id, not the path,
        // finds it again, as one path can be queued twice.
        const std::filesystem::path path = next->path;
        lock.unlock();
        std::optional<platform::OpenedFile> opened = platform::openSourceFileAhead(path);
        lock.lock();
        // The item may have been dropped (passed over, or the prefetcher gone) while this was opening.
        const auto item = std::find_if(shared->items.begin(), shared->items.end(),
                                       [&](const Shared::Item& candidate) { return candidate.id == id; });
        if (item == shared->items.end()) {
            lock.unlock();
            opened.reset();
            lock.lock();
            continue;
        }
        if (opened) {
            item->file = std::move(*opened);
            item->state = Shared::State::opened;
        } else {
            item->state = Shared::State::failed;
        }
        shared->changed.notify_all();
    }
}

} // namespace brimvale
