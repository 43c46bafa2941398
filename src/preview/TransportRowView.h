#pragma once

#include <QWidget>
#include <array>

class QAbstractButton;
class QButtonGroup;
class QPushButton;

namespace brimvale {

class CameraCardPreviewStore;

// Back to start, back one second, play/pause, forward one second and the speed picker. No control is
// ever disabled: the store keeps every request within the clip.
class TransportRowView final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::array<double, 4> speeds{0.5, 1.0, 1.5, 2.0};

    explicit TransportRowView(CameraCardPreviewStore& store, QWidget* parent = nullptr);

    QPushButton* backToStartButton() const { return backToStart_; }
    QPushButton* backOneSecondButton() const { return backOneSecond_; }
    QPushButton* playPauseButton() const { return playPause_; }
    QPushButton* forwardOneSecondButton() const { return forwardOneSecond_; }
    // The speed option `index` of `speeds`.
    QAbstractButton* speedButton(int index) const;

private:
    void showPlaying();
    void showRate();

    CameraCardPreviewStore& store_;
    QPushButton* backToStart_ = nullptr;
    QPushButton* backOneSecond_ = nullptr;
    QPushButton* playPause_ = nullptr;
    QPushButton* forwardOneSecond_ = nullptr;
    QButtonGroup* speedGroup_ = nullptr;
};

} // namespace brimvale
