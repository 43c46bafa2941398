#pragma once

#include <QWidget>

namespace brimvale {

class CameraCardPreviewStore;

// The preview window's right-hand column: picture surface, timeline, transport, meters and the clip
// inspector, all read from the store.
class PlayerPanelView final : public QWidget {
    Q_OBJECT

public:
    explicit PlayerPanelView(CameraCardPreviewStore& store, QWidget* parent = nullptr);

private:
    CameraCardPreviewStore& store_;
};

} // namespace brimvale
