#include "playback/MediaPlayer.h"
#include "preview/CameraCardPreviewStore.h"

#include <algorithm>
#include <cmath>

namespace brimvale {

// Placeholder bodies: selection, position and switches only; no playback yet.

void CameraCardPreviewStore::selectClip(const CameraCardClip& clip) {
    assign(selectedClipID_, std::optional<std::string>(clip.id),
           &CameraCardPreviewStore::selectedClipIDChanged);
}

const CameraCardClip* CameraCardPreviewStore::selectedClip() const {
    if (!selectedClipID_) {
        return nullptr;
    }
    const int index = indexOfClip(*selectedClipID_);
    return index < 0 ? nullptr : &clips_[static_cast<std::size_t>(index)];
}

void CameraCardPreviewStore::togglePlayback() {}

void CameraCardPreviewStore::seek(double seconds) {
    if (std::isfinite(seconds)) {
        assign(playbackCurrentTime_, std::clamp(seconds, 0.0, std::max(playbackDuration_, 0.01)),
               &CameraCardPreviewStore::playbackCurrentTimeChanged);
    }
}

void CameraCardPreviewStore::togglePreviewChannel(int index) {
    if (index < 0 || index >= static_cast<int>(previewChannelEnabled_.size())) {
        return;
    }
    auto enabled = previewChannelEnabled_;
    enabled[static_cast<std::size_t>(index)] = !enabled[static_cast<std::size_t>(index)];
    assign(previewChannelEnabled_, std::move(enabled), &CameraCardPreviewStore::previewChannelEnabledChanged);
}

bool CameraCardPreviewStore::previewChannelIsEnabled(int index) const {
    return index < 0 || index >= static_cast<int>(previewChannelEnabled_.size()) ||
           previewChannelEnabled_[static_cast<std::size_t>(index)];
}

} // namespace brimvale
