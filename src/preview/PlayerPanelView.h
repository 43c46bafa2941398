#pragma once

#include <QWidget>
#include <optional>

class QLabel;
class QShortcut;
class QStackedLayout;

namespace brimvale {

class AudioMeterPanel;
class CameraCardPreviewStore;
class ClipInspectorView;
class PlayerStageView;
class PlayerTimelineView;
class TransportRowView;

// The preview window's right-hand column: picture surface, timeline, transport, meters and the clip
// inspector, all read from the store. Each part follows the store signals it shows; the panel itself only
// switches between the placeholder and the clip column and hides what a photo does not have.
class PlayerPanelView final : public QWidget {
    Q_OBJECT

public:
    explicit PlayerPanelView(CameraCardPreviewStore& store, QWidget* parent = nullptr);
    ~PlayerPanelView() override;

    bool isShowingPlaceholder() const;
    QString placeholderStatusText() const;
    PlayerStageView* stage() const { return stage_; }
    PlayerTimelineView* timeline() const { return timeline_; }
    TransportRowView* transport() const { return transport_; }
    AudioMeterPanel* meters() const { return meters_; }
    ClipInspectorView* inspector() const { return inspector_; }
    // Space toggles playback while a video or audio clip is selected, unless focus is in a text field.
    QShortcut* playbackShortcut() const { return shortcut_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showSelection();
    void updateShortcut();

    CameraCardPreviewStore& store_;
    QStackedLayout* pages_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QLabel* placeholderStatus_ = nullptr;
    QWidget* clipColumn_ = nullptr;
    PlayerStageView* stage_ = nullptr;
    PlayerTimelineView* timeline_ = nullptr;
    TransportRowView* transport_ = nullptr;
    AudioMeterPanel* meters_ = nullptr;
    ClipInspectorView* inspector_ = nullptr;
    QShortcut* shortcut_ = nullptr;
};

} // namespace brimvale
