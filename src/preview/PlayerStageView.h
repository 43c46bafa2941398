#pragma once

#include "engine/SourcePreviewMediaKind.h"

#include <QImage>
#include <QString>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QLabel;
class QProgressBar;

namespace brimvale {

class CameraCardPreviewStore;
class PlayerSurfaceView;

// The player panel's picture: on a black rounded base, the player's picture, the photo, the poster
// button that starts playback, the audio card and the loading overlay, each shown when the store says.
class PlayerStageView final : public QWidget {
    Q_OBJECT

public:
    enum class Layer { player, photo, poster, audioCard, loadingOverlay };

    explicit PlayerStageView(CameraCardPreviewStore& store, QWidget* parent = nullptr);

    bool isLayerShown(Layer layer) const;
    PlayerSurfaceView* playerSurface() const { return surface_; }
    QAbstractButton* posterButton() const;
    QString posterCaption() const;
    QString audioCardName() const;
    QString audioCardInfo() const;
    // The overlay's bar in thousandths, its percentage, title and status lines.
    int overlayProgress() const;
    QString overlayPercentText() const;
    QString overlayTitle() const;
    QString overlayStatus() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showClip();
    void showLayers();
    void showProgress();
    void placeLayers();

    CameraCardPreviewStore& store_;
    std::optional<SourcePreviewMediaKind> kind_;
    PlayerSurfaceView* surface_ = nullptr;
    QWidget* photo_ = nullptr;
    QWidget* poster_ = nullptr;
    QWidget* audioCard_ = nullptr;
    QWidget* overlay_ = nullptr;
    QLabel* audioName_ = nullptr;
    QLabel* audioInfo_ = nullptr;
    QProgressBar* overlayBar_ = nullptr;
    QLabel* overlayPercent_ = nullptr;
    QLabel* overlayTitle_ = nullptr;
    QLabel* overlayStatus_ = nullptr;
};

} // namespace brimvale
