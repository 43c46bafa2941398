#pragma once

#include <QWidget>
#include <functional>
#include <vector>

namespace brimvale {

// A 36-point strip with the clip's waveform as bars, the played part tinted and the playhead; pressing
// or dragging on it seeks to the pointer's fraction of the clip. Focused, it is a slider: the arrow keys
// seek by a small step, Page Up and Page Down by a large one, Home and End to the clip's ends.
class WaveformScrubberView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int stripHeight = 36;
    // Seconds; the small step is the transport's own second.
    static constexpr double smallStep = 1;
    static constexpr double largeStep = 10;

    explicit WaveformScrubberView(QWidget* parent = nullptr);

    void setSamples(std::vector<float> samples);
    const std::vector<float>& samples() const { return samples_; }
    // The played fraction; drawn limited to 0...1.
    void setProgress(double progress);
    double progress() const { return progress_; }
    // Receives the seek target as a fraction 0...1 of the clip.
    void setSeekAction(std::function<void(double)> onSeek) { onSeek_ = std::move(onSeek); }
    // The clip's length, for steps in seconds and for the position assistive tools read.
    void setDuration(double seconds);
    // The clip's length, 0 when unknown.
    double duration() const;
    // The played position in seconds, within the clip.
    double positionSeconds() const;
    // Seeks to `seconds`, limited to the clip.
    void seekToSeconds(double seconds);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void seekTo(double x);
    void announcePosition();

    std::vector<float> samples_;
    double progress_ = 0;
    double duration_ = 0;
    // The whole second last told to assistive tools, so playback does not flood them.
    double announcedSecond_ = -1;
    std::function<void(double)> onSeek_;
};

} // namespace brimvale
