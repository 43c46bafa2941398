#include "preview/CameraCardPreviewStore.h"

namespace brimvale {

// Placeholder body until the playback texts land: the playback status line.
std::string CameraCardPreviewStore::previewModeText(const CameraCardClip&) const {
    return playbackStatusText_;
}

} // namespace brimvale
