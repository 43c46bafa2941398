#include "preview/ClipInspectorView.h"

#include "preview/CameraCardPreviewStore.h"

namespace brimvale {

ClipInspectorView::ClipInspectorView(CameraCardPreviewStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {}

} // namespace brimvale
