#pragma once

#include <QImage>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace brimvale {

// Makes the pictures of a table's files on several threads while the table is drawn, and hands them over
// in the table's order. Workers run at most `window` files ahead of the row being drawn, so a long table
// holds few pictures at a time.
class ThumbnailPrefetcher final {
public:
    using Maker = std::function<QImage(const std::filesystem::path&)>;

    ThumbnailPrefetcher(std::vector<std::filesystem::path> files, Maker make, unsigned workers,
                        std::size_t window);
    // Waits for the pictures under way; the rest are not made.
    ~ThumbnailPrefetcher();
    ThumbnailPrefetcher(const ThumbnailPrefetcher&) = delete;
    ThumbnailPrefetcher& operator=(const ThumbnailPrefetcher&) = delete;

    // The picture of the next file in order; a file asked out of order is made at once on the caller's
    // thread.
    QImage take(const std::filesystem::path& file);

private:
    void work();

    const std::vector<std::filesystem::path> files_;
    const Maker make_;
    const std::size_t window_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::optional<QImage>> made_;
    std::size_t next_ = 0;
    std::size_t taken_ = 0;
    bool closing_ = false;
    std::vector<std::jthread> workers_;
};

} // namespace brimvale
