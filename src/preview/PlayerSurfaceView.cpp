#include "preview/PlayerSurfaceView.h"

#include "playback/MediaPlayer.h"
#include "preview/CameraCardPreviewStore.h"
#include "preview/PreviewLook.h"

#include <QPainter>
#include <QPainterPath>

namespace brimvale {

namespace {

constexpr double surfaceCornerRadius = 10;

} // namespace

QRectF aspectFitRect(QSizeF picture, const QRectF& bounds) {
    if (picture.isEmpty() || bounds.isEmpty()) {
        return {};
    }
    const QSizeF fitted = picture.scaled(bounds.size(), Qt::KeepAspectRatio);
    return QRectF(bounds.center().x() - fitted.width() / 2, bounds.center().y() - fitted.height() / 2,
                  fitted.width(), fitted.height());
}

PlayerSurfaceView::PlayerSurfaceView(CameraCardPreviewStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    timer_.setInterval(frameIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &PlayerSurfaceView::fetchPicture);
    connect(&store_, &CameraCardPreviewStore::playerChanged, this, &PlayerSurfaceView::followPlayer);
    followPlayer();
}

void PlayerSurfaceView::setPictureOpacity(double opacity) {
    if (opacity != opacity_) {
        opacity_ = opacity;
        update();
    }
}

void PlayerSurfaceView::followPlayer() {
    // A new player starts from its own first picture; the old one's may already be gone.
    picture_ = QImage();
    if (store_.player() != nullptr) {
        tellPictureSize();
        timer_.start();
        fetchPicture();
    } else {
        timer_.stop();
    }
    update();
}

void PlayerSurfaceView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    tellPictureSize();
}

void PlayerSurfaceView::tellPictureSize() {
    // Pictures larger than the surface's pixels would be made only to be shrunk again when painted.
    if (MediaPlayer* player = store_.player()) {
        player->setPictureSize((QSizeF(size()) * devicePixelRatioF()).toSize());
    }
}

void PlayerSurfaceView::fetchPicture() {
    MediaPlayer* player = store_.player();
    if (player == nullptr) {
        return;
    }
    QImage next = player->currentPicture();
    // The player hands out the same picture until a newer one is due: repaint only on a change.
    if (next.cacheKey() != picture_.cacheKey()) {
        picture_ = std::move(next);
        update();
    }
}

void PlayerSurfaceView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(opacity_);
    QPainterPath clip;
    clip.addRoundedRect(rect(), surfaceCornerRadius, surfaceCornerRadius);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(clip);
    painter.fillRect(rect(), previewColor(PreviewTone::black));
    if (!picture_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(aspectFitRect(picture_.size(), rect()), picture_);
    }
}

} // namespace brimvale
