#include "report/ThumbnailPrefetcher.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>

namespace brimvale {
namespace {

// A picture that names its file: its width is the file's number.
QImage pictureOf(const std::filesystem::path& file) {
    return QImage(std::stoi(file.string()) + 1, 1, QImage::Format_RGB32);
}

TEST(ThumbnailPrefetcher, PicturesAreMadeAtOnceAndHandedOverInTableOrder) {
    constexpr int files = 40;
    constexpr std::size_t window = 8;
    std::vector<std::filesystem::path> names;
    for (int index = 0; index < files; ++index) {
        names.emplace_back(std::to_string(index));
    }
    std::mutex lock;
    std::condition_variable changed;
    int made = 0;
    std::size_t taken = 0;
    std::size_t furthestAhead = 0;
    {
        ThumbnailPrefetcher prefetcher(
            names,
            [&](const std::filesystem::path& file) {
                const auto index = static_cast<std::size_t>(std::stoi(file.string()));
                std::unique_lock guard(lock);
                furthestAhead = std::max(furthestAhead, index >= taken ? index - taken : 0);
                // The first picture is slow: it is finished only after later ones, which other workers make.
                if (index == 0) {
                    changed.wait(guard, [&] { return made >= 3; });
                }
                ++made;
                changed.notify_all();
                return pictureOf(file);
            },
            4, window);
        for (int index = 0; index < files; ++index) {
            EXPECT_EQ(prefetcher.take(names[index]).width(), index + 1);
            const std::lock_guard guard(lock);
            taken = static_cast<std::size_t>(index) + 1;
        }
        // A file asked out of order is made on the spot.
        EXPECT_EQ(prefetcher.take("7").width(), 8);
    }
    EXPECT_EQ(made, files + 1);
    EXPECT_LE(furthestAhead, window);
}

TEST(ThumbnailPrefetcher, ATableLeftUndrawnEndsTheWork) {
    std::vector<std::filesystem::path> names;
    for (int index = 0; index < 1000; ++index) {
        names.emplace_back(std::to_string(index));
    }
    std::atomic<int> made = 0;
    {
        ThumbnailPrefetcher prefetcher(
            names,
            [&](const std::filesystem::path& file) {
                ++made;
                return pictureOf(file);
            },
            4, 6);
        EXPECT_EQ(prefetcher.take(names[0]).width(), 1);
    }
    // Only the pictures within the window of the first row were made.
    EXPECT_LE(made.load(), 1 + 6);
}

} // namespace
} // namespace brimvale
