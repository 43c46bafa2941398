/*
 * Enriches clips in parallel but delivers them in file order. Workers put each finished clip in
 * the slot of its index, while the calling thread walks the slots from 0 and waits for each to
 * fill. If file 2 is ready first, it stays in its slot until 0 and 1 are published.
 */
#include "preview/ClipEnrichment.h"

#include "media/ParallelWork.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace brimvale {

bool enrichClipsInOrder(const std::vector<std::filesystem::path>& files, const std::filesystem::path& source,
                        const MediaProbeOptions& options, std::stop_token stop, int workers,
                        const std::function<void(std::size_t index, CameraCardClip clip)>& publish) {
    const std::size_t count = files.size();
    std::mutex lock;
    std::condition_variable_any finished;
    std::vector<std::optional<CameraCardClip>> done(count);
    // The workers see the same stop as their probes; leaving this scope waits for them.
    const std::jthread enriching([&] {
        runInParallel(count, static_cast<unsigned>(std::max(1, workers)), [&](std::size_t index) {
            if (stop.stop_requested()) {
                return;
            }
            CameraCardClip clip = enrichClip(files[index], source, options);
            if (stop.stop_requested()) {
                return;
            }
            {
                const std::scoped_lock hold(lock);
                done[index] = std::move(clip);
            }
            finished.notify_all();
        });
    });
    for (std::size_t index = 0; index < count; ++index) {
        std::optional<CameraCardClip> clip;
        {
            std::unique_lock hold(lock);
            // A slot already filled is still handed over after a stop; false means the stop came
            // while this one was empty.
            if (!finished.wait(hold, stop, [&] { return done[index].has_value(); })) {
                return false;
            }
            clip = std::move(done[index]);
            done[index].reset();
        }
        // Called without the lock, so a slow publish does not keep workers from storing their
        // clips.
        publish(index, std::move(*clip));
    }
    return true;
}

} // namespace brimvale
