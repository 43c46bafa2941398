#pragma once

#include <QWidget>

namespace brimvale {

// One channel's meter: the level as a green-to-red bar over a track, and the held peak as a marker.
// Assistive tools read the level in dB, from -60 to +4.
class AudioLevelBar final : public QWidget {
    Q_OBJECT

public:
    explicit AudioLevelBar(QWidget* parent = nullptr);

    // Parts of the bar, 0 to 1 (see meterFill and meterPeakPosition).
    void setLevel(double fill, double peak);
    double fill() const { return fill_; }
    double peak() const { return peak_; }
    // The level on the bar's scale, -60 (silence) to +4.
    double levelDecibels() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fill_ = 0;
    double peak_ = 0;
};

} // namespace brimvale
