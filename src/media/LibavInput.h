#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

struct AVFormatContext;

namespace brimvale {

// Bounds every blocking libav call made on one opened input: a time budget and the caller's stop.
struct LibavInterrupt {
    std::chrono::steady_clock::time_point deadline;
    std::function<bool()> shouldStop;

    static int callback(void* opaque);
};

// Opens a local regular file in process under the same rule as the tools' inputs: file protocol only,
// the container whitelist, images read as single files. `interrupt` must outlive the context. Nothing
// (nullptr) when the file is not a regular file or cannot be opened.
AVFormatContext* openLocalMediaInput(const std::filesystem::path& file, LibavInterrupt* interrupt);

// The libraries' diagnostics are not printed: the application keeps no log.
void silenceLibavLog();

} // namespace brimvale
