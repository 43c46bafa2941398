#include "preview/CameraCardPreviewStore.h"

namespace brimvale {

// Placeholder bodies until the envelope and meter flows land.

void CameraCardPreviewStore::prepareSourceWaveform(const CameraCardClip&, bool) {}

void CameraCardPreviewStore::prepareAudioEnvelope(const std::string&, const std::filesystem::path&, bool) {}

void CameraCardPreviewStore::prepareSourceSegmentEnvelope(const std::string&, const CameraCardClip&,
                                                          const PreviewSegmentInfo&) {}

void CameraCardPreviewStore::updateMeters() {}

} // namespace brimvale
