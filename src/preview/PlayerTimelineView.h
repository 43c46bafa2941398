/*
 * Declares a widget that mirrors a store's playback time, duration and waveform and turns
 * scrubbing into seeks on that same store.
 */
#pragma once

#include <QWidget>

class QLabel;

namespace brimvale {

class CameraCardPreviewStore;
class WaveformScrubberView;

// The waveform scrubber over the elapsed-time and duration labels.
class PlayerTimelineView final : public QWidget {
    Q_OBJECT

public:
    explicit PlayerTimelineView(CameraCardPreviewStore& store, QWidget* parent = nullptr);

    WaveformScrubberView* scrubber() const { return scrubber_; }
    QString elapsedText() const;
    QString durationText() const;

private:
    void showPosition();

    // Held by reference, so the store has to outlive this view.
    CameraCardPreviewStore& store_;
    WaveformScrubberView* scrubber_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QLabel* duration_ = nullptr;
};

} // namespace brimvale
