#pragma once

namespace brimvale {

// Opens the Media Preview window, or brings it forward. The main window's views call it right after
// they have set the model's preview source.
class CameraPreviewOpener {
public:
    virtual ~CameraPreviewOpener() = default;
    virtual void showCameraPreview() = 0;
};

} // namespace brimvale
