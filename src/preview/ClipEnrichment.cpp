#include "preview/ClipEnrichment.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace brimvale {

int standardEnrichmentWorkers() {
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
}

bool enrichClipsInOrder(const std::vector<std::filesystem::path>& files, const std::filesystem::path& source,
                        const MediaProbeOptions& options, std::stop_token stop, int workers,
                        const std::function<void(std::size_t index, CameraCardClip clip)>& publish) {
    const std::size_t count = files.size();
    std::mutex lock;
    std::condition_variable_any finished;
    std::vector<std::optional<CameraCardClip>> done(count);
    std::atomic<std::size_t> next = 0;
    const auto work = [&] {
        for (std::size_t index = next++; index < count && !stop.stop_requested(); index = next++) {
            CameraCardClip clip = enrichClip(files[index], source, options);
            if (stop.stop_requested()) {
                break;
            }
            {
                const std::scoped_lock hold(lock);
                done[index] = std::move(clip);
            }
            finished.notify_all();
        }
    };
    // The workers see the same stop as their probes; leaving this scope waits for them.
    std::vector<std::jthread> threads;
    const std::size_t threadCount =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(1, workers)), count);
    threads.reserve(threadCount);
    for (std::size_t i = 0; i < threadCount; ++i) {
        threads.emplace_back(work);
    }
    for (std::size_t index = 0; index < count; ++index) {
        std::optional<CameraCardClip> clip;
        {
            std::unique_lock hold(lock);
            if (!finished.wait(hold, stop, [&] { return done[index].has_value(); })) {
                return false;
            }
            clip = std::move(done[index]);
            done[index].reset();
        }
        publish(index, std::move(*clip));
    }
    return true;
}

} // namespace brimvale
