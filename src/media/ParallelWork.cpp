/*
 * Sizes a pool of workers and shares out indexes among them through one atomic counter, so a slow
 * item holds up only its own thread.
 */
#include "media/ParallelWork.h"

#include <algorithm>
#include <atomic>
#include <sched.h>
#include <thread>
#include <vector>

namespace brimvale {

unsigned mediaWorkerCount() {
    constexpr unsigned most = 8;
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int allowed = ::sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 0;
    const unsigned count = allowed > 0 ? static_cast<unsigned>(allowed) : std::thread::hardware_concurrency();
    // hardware_concurrency may return 0, hence the lower bound.
    return std::clamp(count, 1u, most);
}

void runInParallel(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    const auto drain = [&] {
        for (std::size_t index = next++; index < count; index = next++) {
            work(index);
        }
    };
    const auto threads = static_cast<unsigned>(std::min<std::size_t>(std::max(workers, 1u), count));
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < threads; ++t) {
        pool.emplace_back(drain);
    }
    // The caller works too; leaving the scope then joins the pool before the counter it uses is
    // destroyed.
    drain();
}

} // namespace brimvale
