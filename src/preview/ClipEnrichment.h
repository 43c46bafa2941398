#pragma once

#include "media/MediaProbe.h"
#include "preview/CameraCardClip.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <vector>

namespace brimvale {

// Enriches `files` on up to `workers` threads at once and hands each clip to `publish`, on the calling
// thread, in the order of `files`. Returns false when `stop` ended it before every clip was handed over;
// a clip whose probes were stopped half way is never handed over. Waits for its workers before returning.
bool enrichClipsInOrder(const std::vector<std::filesystem::path>& files, const std::filesystem::path& source,
                        const MediaProbeOptions& options, std::stop_token stop, int workers,
                        const std::function<void(std::size_t index, CameraCardClip clip)>& publish);

} // namespace brimvale
