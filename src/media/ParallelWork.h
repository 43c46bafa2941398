#pragma once

#include <cstddef>
#include <functional>

namespace brimvale {

// Workers for a report's media work: one per core this process may run on, at most 8. Most of each
// probe is a child's start-up on a core of its own.
unsigned mediaWorkerCount();

// Runs work(index) once for every index below `count`, in rising order of start, on up to `workers`
// threads (the caller's among them); returns when every call has returned. `work` must not throw.
void runInParallel(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& work);

} // namespace brimvale
