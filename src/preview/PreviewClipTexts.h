#pragma once

#include "preview/CameraCardClip.h"

#include <cstdint>
#include <optional>
#include <string>

namespace brimvale {

// The preview window's shared duration text ("1:05", "1:02:03"); none for a time it cannot show.
std::optional<std::string> timeFormatter(double seconds);
// One-line summary of a clip for the browser's cards and rows.
std::string clipInfoLine(const CameraCardClip& clip);
// The clip's sound in one line, used by the browser and the player panel.
std::string audioInfoLine(const CameraCardClip& clip);
// The file type wording of the inspector's "Type" field.
std::string fileTypeText(const CameraCardClip& clip);
std::string formatBitRate(std::int64_t bitsPerSecond);

} // namespace brimvale
