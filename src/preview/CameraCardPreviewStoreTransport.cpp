#include "playback/MediaPlayer.h"
#include "preview/CameraCardPreviewStore.h"

namespace brimvale {

// Placeholder bodies: selection only, no playback yet.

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

void CameraCardPreviewStore::seek(double) {}

void CameraCardPreviewStore::togglePreviewChannel(int) {}

bool CameraCardPreviewStore::previewChannelIsEnabled(int index) const {
    return index < 0 || index >= static_cast<int>(previewChannelEnabled_.size()) ||
           previewChannelEnabled_[static_cast<std::size_t>(index)];
}

} // namespace brimvale
