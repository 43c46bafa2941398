#pragma once

#include <QWidget>

namespace brimvale {

class CameraCardPreviewStore;

// The selected clip's metadata: name, how it is previewed, its size, then the File, Video or Photo,
// Audio and Camera sections and the relative path.
class ClipInspectorView final : public QWidget {
    Q_OBJECT

public:
    explicit ClipInspectorView(CameraCardPreviewStore& store, QWidget* parent = nullptr);

private:
    CameraCardPreviewStore& store_;
};

} // namespace brimvale
