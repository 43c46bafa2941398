#pragma once

#include <QWidget>
#include <functional>
#include <vector>

namespace brimvale {

// A 36-point strip with the clip's waveform as bars, the played part tinted and the playhead; pressing
// or dragging on it seeks to the pointer's fraction of the clip.
class WaveformScrubberView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int stripHeight = 36;

    explicit WaveformScrubberView(QWidget* parent = nullptr);

    void setSamples(std::vector<float> samples);
    const std::vector<float>& samples() const { return samples_; }
    // The played fraction; drawn limited to 0...1.
    void setProgress(double progress);
    double progress() const { return progress_; }
    // Receives the seek target as a fraction 0...1 of the clip.
    void setSeekAction(std::function<void(double)> onSeek) { onSeek_ = std::move(onSeek); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void seekTo(double x);

    std::vector<float> samples_;
    double progress_ = 0;
    std::function<void(double)> onSeek_;
};

} // namespace brimvale
