#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

namespace brimvale {

class CameraCardPreviewStore;

// The store's player on screen: its current picture fitted on black, fetched on a timer while a player
// exists. Follows the store's player as it is replaced.
class PlayerSurfaceView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int frameIntervalMs = 33;

    explicit PlayerSurfaceView(CameraCardPreviewStore& store, QWidget* parent = nullptr);

    // Audio clips keep the surface under their card, almost transparent.
    void setPictureOpacity(double opacity);
    double pictureOpacity() const { return opacity_; }
    const QImage& picture() const { return picture_; }
    bool isFollowingPlayer() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followPlayer();
    void tellPictureSize();
    void fetchPicture();

    CameraCardPreviewStore& store_;
    QTimer timer_;
    QImage picture_;
    double opacity_ = 1.0;
};

// The rectangle of a picture of `picture` size fitted, centred, inside `bounds` (empty for an empty
// picture).
QRectF aspectFitRect(QSizeF picture, const QRectF& bounds);

} // namespace brimvale
