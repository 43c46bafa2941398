#pragma once

#include "model/BatchJob.h"

#include <QWidget>
#include <optional>

namespace brimvale {

class CapsuleButton;
class MotionAnimation;

// The picture of a job's source (its first clip, or a film symbol) with three quick actions laid over
// it while the pointer is over it or the keyboard is on one of them: "Preview", reveal the source, and
// inspect the copy.
class SourceJobThumbnail final : public QWidget {
    Q_OBJECT
public:
    explicit SourceJobThumbnail(QWidget* parent = nullptr);

    void setThumbnail(const std::optional<Thumbnail>& thumbnail);
    // The picture drawn under the overlay: the thumbnail, or the placeholder symbol.
    const QPixmap& picture() const { return picture_; }
    bool showsQuickActions() const { return hovered_ || focusInside_; }
    // How far the overlay has faded in, 0 to 1; it follows `showsQuickActions` with a short ease-out.
    double overlayOpacity() const { return overlayOpacity_; }
    MotionAnimation* overlayFade() const { return overlayFade_; }

    CapsuleButton* previewButton() const { return preview_; }
    CapsuleButton* revealSourceButton() const { return revealSource_; }
    CapsuleButton* inspectButton() const { return inspect_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setOverlay(bool hovered, bool focusInside);
    void drawOverlay(double opacity);

    std::optional<Thumbnail> shown_;
    QPixmap picture_;
    bool isPlaceholder_ = true;
    bool hovered_ = false;
    bool focusInside_ = false;
    double overlayOpacity_ = 0;
    MotionAnimation* overlayFade_ = nullptr;
    CapsuleButton* preview_ = nullptr;
    CapsuleButton* revealSource_ = nullptr;
    CapsuleButton* inspect_ = nullptr;
};

} // namespace brimvale
