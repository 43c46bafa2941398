#include "engine/SourcePrefetcher.h"

#include "platform/SourceFile.h"

#include <algorithm>

namespace brimvale {

SourcePrefetcher::~SourcePrefetcher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void SourcePrefetcher::add(const std::filesystem::path& source) noexcept {
    std::list<platform::OpenedFile> closed;
    try {
        std::unique_lock lock(mutex_);
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { run(); });
        }
        while (items_.size() >= maxAhead_) {
            popFront(lock, closed);
        }
        items_.push_back(Item{source, State::queued, {}});
    } catch (...) {
        // Advice only.
        return;
    }
    changed_.notify_all();
}

std::optional<platform::OpenedFile> SourcePrefetcher::take(const std::filesystem::path& source) {
    // Closed after the lock is let go.
    std::list<platform::OpenedFile> closed;
    std::unique_lock lock(mutex_);
    if (std::none_of(items_.begin(), items_.end(), [&](const Item& item) { return item.path == source; })) {
        return std::nullopt;
    }
    while (items_.front().path != source) {
        popFront(lock, closed);
    }
    Item& item = items_.front();
    // Not reached yet: opened here rather than waited for.
    if (item.state == State::queued) {
        items_.pop_front();
        return std::nullopt;
    }
    changed_.wait(lock, [&] { return item.state != State::opening; });
    std::optional<platform::OpenedFile> file;
    if (item.state == State::opened) {
        file = std::move(item.file);
    }
    items_.pop_front();
    return file;
}

void SourcePrefetcher::popFront(std::unique_lock<std::mutex>& lock, std::list<platform::OpenedFile>& closed) {
    Item& front = items_.front();
    changed_.wait(lock, [&] { return front.state != State::opening; });
    closed.push_back(std::move(front.file));
    items_.pop_front();
}

void SourcePrefetcher::run() noexcept {
    std::unique_lock lock(mutex_);
    for (;;) {
        auto next = items_.end();
        changed_.wait(lock, [&] {
            next = std::find_if(items_.begin(), items_.end(),
                                [](const Item& item) { return item.state == State::queued; });
            return stopping_ || next != items_.end();
        });
        if (stopping_) {
            return;
        }
        next->state = State::opening;
        const std::filesystem::path path = next->path;
        lock.unlock();
        std::optional<platform::OpenedFile> opened = platform::openSourceFileAhead(path);
        lock.lock();
        if (opened) {
            next->file = std::move(*opened);
            next->state = State::opened;
        } else {
            next->state = State::failed;
        }
        changed_.notify_all();
    }
}

} // namespace brimvale
