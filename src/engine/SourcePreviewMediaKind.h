#pragma once

namespace brimvale {

// The kind of a previewable media file.
enum class SourcePreviewMediaKind { video, audio, photo };

} // namespace brimvale
