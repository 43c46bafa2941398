#include "preview/CameraCardPreviewStore.h"

namespace brimvale {

// Placeholder until the player's own test of what it opens directly lands: every clip reads as proxy.
std::string CameraCardPreviewStore::previewStartText(const CameraCardClip&) {
    return "Press Play to start proxy preview";
}

} // namespace brimvale
