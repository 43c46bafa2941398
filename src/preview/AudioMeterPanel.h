#pragma once

#include "preview/PreviewSymbol.h"

#include <QWidget>
#include <array>

class QLabel;
class QToolButton;

namespace brimvale {

class AudioLevelBar;
class CameraCardPreviewStore;

// The four channel meters: per row a label, a mute button, the level bar with its peak-hold marker and
// the held peak in dB. Each part follows only the store signal it shows.
class AudioMeterPanel final : public QWidget {
    Q_OBJECT

public:
    static constexpr int rowCount = 4;

    explicit AudioMeterPanel(CameraCardPreviewStore& store, QWidget* parent = nullptr);

    const AudioLevelBar& levelBar(int row) const { return *rows_.at(static_cast<std::size_t>(row)).bar; }
    QToolButton* muteButton(int row) const { return rows_.at(static_cast<std::size_t>(row)).mute; }
    QString readoutText(int row) const;
    QString channelCountText() const;
    // The symbol the row's mute button shows.
    PreviewSymbol muteSymbol(int row) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Row {
        QToolButton* mute = nullptr;
        AudioLevelBar* bar = nullptr;
        QLabel* readout = nullptr;
    };

    void showLevels();
    void showPeaks();
    void showChannelCount();
    void showSwitches();

    CameraCardPreviewStore& store_;
    QLabel* channelCount_ = nullptr;
    std::array<Row, rowCount> rows_;
};

} // namespace brimvale
