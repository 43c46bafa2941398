#include "preview/PlayerPanelView.h"

#include "preview/CameraCardPreviewStore.h"

namespace brimvale {

PlayerPanelView::PlayerPanelView(CameraCardPreviewStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {}

} // namespace brimvale
