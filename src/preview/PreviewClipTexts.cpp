#include "preview/PreviewClipTexts.h"

namespace brimvale {

// Placeholder bodies until the browser's texts land.

std::optional<std::string> timeFormatter(double) {
    return std::nullopt;
}

std::string clipInfoLine(const CameraCardClip&) {
    return {};
}

std::string audioInfoLine(const CameraCardClip&) {
    return {};
}

std::string fileTypeText(const CameraCardClip&) {
    return {};
}

std::string formatBitRate(std::int64_t) {
    return {};
}

} // namespace brimvale
