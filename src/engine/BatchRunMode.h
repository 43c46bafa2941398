#pragma once

namespace brimvale {

// How the current batch runs: one job at a time, or every queued job at once.
enum class BatchRunMode { sequential, parallel };

} // namespace brimvale
