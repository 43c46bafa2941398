/*
 * Workers claim files by raising next_, make each picture with the lock released and store it in
 * its slot of made_. take() empties the slots in order and raises taken_, which lets the workers
 * go further. Calls to take() must not overlap, as two would wait for the same slot.
 */
#include "report/ThumbnailPrefetcher.h"

#include <algorithm>

namespace brimvale {

ThumbnailPrefetcher::ThumbnailPrefetcher(std::vector<std::filesystem::path> files, Maker make,
                                         unsigned workers, std::size_t window)
    : files_(std::move(files)), make_(std::move(make)), window_(std::max<std::size_t>(window, 1)),
      made_(files_.size()) {
    const auto count = std::min<std::size_t>(std::max(workers, 1u), files_.size());
    for (std::size_t index = 0; index < count; ++index) {
        workers_.emplace_back([this] { work(); });
    }
}

ThumbnailPrefetcher::~ThumbnailPrefetcher() {
    {
        const std::lock_guard guard(lock_);
        closing_ = true;
    }
    changed_.notify_all();
    workers_.clear();
}

void ThumbnailPrefetcher::work() {
    std::unique_lock guard(lock_);
    while (true) {
        // With a window of 4 and 2 pictures taken, indexes up to 5 may be claimed.
        changed_.wait(guard, [&] { return closing_ || next_ >= files_.size() || next_ < taken_ + window_; });
        if (closing_ || next_ >= files_.size()) {
            return;
        }
        const std::size_t index = next_++;
        guard.unlock();
        QImage image = make_(files_[index]);
        guard.lock();
        made_[index] = std::move(image);
        changed_.notify_all();
    }
}

QImage ThumbnailPrefetcher::take(const std::filesystem::path& file) {
    std::unique_lock guard(lock_);
    const std::size_t index = taken_;
    // Leaves taken_ as it is, so the expected file can still be taken next.
    if (index >= files_.size() || files_[index] != file) {
        guard.unlock();
        return make_(file);
    }
    changed_.wait(guard, [&] { return made_[index].has_value(); });
    QImage image = std::move(*made_[index]);
    made_[index].reset();
    ++taken_;
    changed_.notify_all();
    return image;
}

} // namespace brimvale
